/*
 * Builds compiled terminfo descriptions in memory and checks what read_description makes of them.
 * A CompiledDescription gathers names, booleans, numbers and strings, a test may override its
 * sizes or magic number, and bytes() turns it into the input. The result holds either capabilities
 * keyed by name or an error text, which is compared word for word. The last test feeds the reader
 * the descriptions installed on the machine instead.
 */
#include "term/terminfo_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "compiled_description.hpp"
#include "test_support/files.hpp"
#include "term/capability_names.hpp"

namespace brimlet::harness {
namespace {

using testing::CompiledDescription;

// Names "ab" plus their NUL and one boolean make an odd length, so a padding byte
// comes before the numbers; a reader that forgets it reads every number shifted.
CompiledDescription odd_aligned() {
    // The names take 4 bytes and their NUL 1, which with the 4 booleans makes 9, so one padding
    // byte follows.
    CompiledDescription compiled;
    compiled.names = "ab|x";
    compiled.booleans = {1, 0, 2, 1};  // bw set, am clear, xsb neither 0 nor 1, xhp set
    compiled.numbers = {80, 0xFFFF, 0xFFFE, 8};
    // Each add_string puts the text and its NUL in the table and its start in the offsets, so the
    // three texts start at 0, 4 and 5. The two raw offsets pushed in between take up the third and
    // fourth slots without adding to the table.
    compiled.add_string("\x1b[Z").add_string("");
    compiled.offsets.push_back(0xFFFF);
    compiled.offsets.push_back(0xFFFE);
    compiled.add_string("\x1b[%i%p1%d;%p2%dr");
    return compiled;
}

TEST(ReadDescription, ReadsEverySectionOfTheLegacyFormat) {
    const auto compiled = odd_aligned();
    ASSERT_EQ((compiled.names.size() + 1 + compiled.booleans.size()) % 2, 1u) << "the fixture must need padding";
    const auto result = read_description(compiled.bytes());
    ASSERT_TRUE(result.ok()) << result.error();
    const TerminalDescription& description = result.value();

    EXPECT_EQ(description.names, (std::vector<std::string>{"ab", "x"}));
    // Only a byte of 1 counts as set: xsb with its 2 is left out just like am with its 0.
    EXPECT_EQ(description.booleans, (std::set<std::string, std::less<>>{"bw", "xhp"}));
    // 0xFFFF is absent; the cancelled marker 0xFFFE is only absent for strings.
    EXPECT_EQ(description.numbers,
              (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}, {"lm", 8}, {"lines", 0xFFFE}}));
    // The third slot, offset 0xFFFF, gets no entry at all, while the fourth, 0xFFFE, shows up as
    // csr with an empty text, just like the truly empty bel.
    EXPECT_EQ(description.strings, (std::map<std::string, std::string, std::less<>>{
                                       {"cbt", "\x1b[Z"}, {"bel", ""}, {"csr", ""}, {"tbc", "\x1b[%i%p1%d;%p2%dr"}}));
}

TEST(ReadDescription, ReadsThirtyTwoBitNumbers) {
    CompiledDescription compiled;
    // The magic number selects the width of the numbers, so 0x10000, one more than 16 bits can
    // hold, has to come through whole.
    compiled.magic = CompiledDescription::wide_numbers;
    compiled.names = "wide";
    // In this format only all 32 bits set mean absent: 0xFFFF is a plain value.
    compiled.numbers = {0x10000, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFE};
    compiled.add_string("\x1b[3%p1%dm");
    const auto result = read_description(compiled.bytes());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().numbers, (std::map<std::string, std::uint32_t, std::less<>>{
                                          {"cols", 0x10000}, {"lines", 0xFFFF}, {"lm", 0xFFFFFFFE}}));
    EXPECT_EQ(result.value().strings.at("cbt"), "\x1b[3%p1%dm");
}

// Filling each section up to its full count shows that the count itself is still accepted and that
// the last slot gets the right name.
TEST(ReadDescription, NamesTheLastPositionOfEachSection) {
    CompiledDescription compiled;
    compiled.booleans.assign(boolean_capability_count, 0);
    compiled.booleans.back() = 1;
    compiled.numbers.assign(number_capability_count, 0xFFFF);
    compiled.numbers.back() = 3;
    // One offset short, because add_string appends its own and so fills the last slot. In the
    // other order, assign would throw that offset away.
    compiled.offsets.assign(string_capability_count - 1, 0xFFFF);
    compiled.add_string("last");
    const auto result = read_description(compiled.bytes());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().booleans, (std::set<std::string, std::less<>>{"OTxr"}));
    EXPECT_EQ(result.value().numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"OTkn", 3}}));
    EXPECT_EQ(result.value().strings, (std::map<std::string, std::string, std::less<>>{{"box1", "last"}}));
}

TEST(ReadDescription, MinusOneSizesMeanEmptySections) {
    CompiledDescription compiled;
    compiled.names = "only";
    // The names size is left as counted, since -1 is refused there.
    compiled.boolean_count = compiled.number_count = compiled.string_count = compiled.table_size = -1;
    const auto result = read_description(compiled.bytes());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), (TerminalDescription{{"only"}, {}, {}, {}}));
}

TEST(ReadDescription, SettlesForAShortStringTable) {
    auto compiled = CompiledDescription{};
    compiled.add_string("kept");
    // The table holds 5 bytes, "kept" and its NUL, while the header claims 200. The reader works
    // with what is there, as the text still finds its NUL.
    compiled.table_size = 200;
    const auto result = read_description(compiled.bytes());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().strings.at("cbt"), "kept");
}

TEST(ReadDescription, IgnoresWhatFollowsTheStringTable) {
    const auto compiled = odd_aligned();
    const auto plain = read_description(compiled.bytes());
    // The length 8 is given because the bytes hold NULs; without it the string would end after its
    // first byte.
    const auto extended = read_description(compiled.bytes() + std::string("\x01\x00\x02\x00junk", 8));
    ASSERT_TRUE(plain.ok() && extended.ok());
    EXPECT_EQ(plain.value(), extended.value());
}

// `what` labels a failed expectation, and `error` has to match the reader's message exactly.
struct Malformed {
    const char* what;
    std::string bytes;
    std::string error;
};

std::vector<Malformed> malformed_descriptions() {
    constexpr const char* negative = "incompatible file: length fields must be  >= -1";
    std::vector<Malformed> cases;
    // Starts from a description with the single string "x", so a table of 2 bytes, and lets the
    // case spoil it before the bytes are made.
    const auto with = [](auto change) {
        CompiledDescription compiled;
        compiled.add_string("x");
        change(compiled);
        return compiled.bytes();
    };
    // The message gives the magic number in octal: 0x1234 is 11064 and 0xFFFF is 177777.
    cases.push_back({"magic 0x1234", with([](auto& c) { c.magic = 0x1234; }), "invalid magic number, found 11064"});
    cases.push_back({"magic 0", with([](auto& c) { c.magic = 0; }), "invalid magic number, found 0"});
    cases.push_back({"magic 0xFFFF", with([](auto& c) { c.magic = 0xFFFF; }), "invalid magic number, found 177777"});
    cases.push_back({"byte-swapped magic", with([](auto& c) { c.magic = 0x1A01; }), "invalid magic number, found 15001"});
    cases.push_back({"names size -2", with([](auto& c) { c.names_size = -2; }), negative});
    cases.push_back({"boolean count -2", with([](auto& c) { c.boolean_count = -2; }), negative});
    cases.push_back({"number count -3", with([](auto& c) { c.number_count = -3; }), negative});
    cases.push_back({"string count -32768", with([](auto& c) { c.string_count = -32768; }), negative});
    cases.push_back({"table size -2", with([](auto& c) { c.table_size = -2; }), negative});
    cases.push_back({"names size 0", with([](auto& c) { c.names_size = 0; }),
                     "incompatible file: names field must be at least 1 byte wide"});
    // -1 passes the check on the sizes, where it stands for an empty section, and fails afterwards
    // because the names may not be empty.
    cases.push_back({"names size -1", with([](auto& c) { c.names_size = -1; }),
                     "incompatible file: names field must be at least 1 byte wide"});
    cases.push_back({"45 booleans", with([](auto& c) { c.booleans.assign(45, 0); }),
                     "incompatible file: more booleans than expected"});
    cases.push_back({"40 numbers", with([](auto& c) { c.numbers.assign(40, 0); }),
                     "incompatible file: more numbers than expected"});
    cases.push_back({"415 strings", with([](auto& c) { c.offsets.assign(415, 0xFFFF); }),
                     "incompatible file: more string offsets than expected"});
    // The checks run in a fixed order: sizes first, then names, then the counts.
    cases.push_back({"names size 0 and too many booleans",
                     with([](auto& c) { c.names_size = 0, c.booleans.assign(45, 0); }),
                     "incompatible file: names field must be at least 1 byte wide"});
    cases.push_back({"names not UTF-8", with([](auto& c) { c.names = "bad\xff|name"; }), "input not utf-8"});
    // C0 AF spells a slash in two bytes where one is enough, which UTF-8 forbids. The literal is
    // split because the b would otherwise be read as another digit of the hexadecimal escape.
    cases.push_back({"names with an overlong slash", with([](auto& c) { c.names = "a\xc0\xaf" "b"; }),
                     "input not utf-8"});
    // The regular size counts the NUL; without it the section ends on the last letter of the
    // names.
    cases.push_back({"names size one short", with([](auto& c) { c.names_size = static_cast<std::int16_t>(c.names.size()); }),
                     "incompatible file: missing null terminator for names section"});
    cases.push_back({"offset past the table", with([](auto& c) { c.offsets.push_back(40); }),
                     "invalid file: missing NUL in string_table"});
    // Offset 2 lies just past "x" and its NUL, so no byte is left in which to find a terminator.
    cases.push_back({"offset at the end of the table", with([](auto& c) { c.offsets.push_back(2); }),
                     "invalid file: missing NUL in string_table"});
    cases.push_back({"text without its NUL", with([](auto& c) { c.offsets.push_back(2), c.table += "abc"; }),
                     "invalid file: missing NUL in string_table"});
    // A table of 1 byte covers only the "x"; its NUL at position 1 is still in the input but
    // outside the table.
    cases.push_back({"NUL cut off by a short table size", with([](auto& c) { c.table_size = 1; }),
                     "invalid file: missing NUL in string_table"});
    return cases;
}

TEST(ReadDescription, RejectsMalformedDescriptionsWithTheirMessage) {
    for (const Malformed& c : malformed_descriptions()) {
        const auto result = read_description(c.bytes);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
}

TEST(ReadDescription, EveryCutBeforeTheStringTableIsAnError) {
    const auto compiled = odd_aligned();
    const std::string bytes = compiled.bytes();
    // The string table comes last, so its size counted back from the end gives its start. Longer
    // cuts are left out, because a short table is not an error in itself.
    const std::size_t table_start = bytes.size() - compiled.table.size();
    for (std::size_t length = 0; length < table_start; ++length) {
        const auto result = read_description(std::string_view(bytes).substr(0, length));
        ASSERT_FALSE(result.ok()) << length << " bytes";
        EXPECT_EQ(result.error(), "unexpected end of file") << length << " bytes";
    }
}

TEST(ReadDescription, ReadsTheSystemDescriptions) {
    std::size_t read = 0;
    for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code error;
        // A root that does not exist sets `error` and gives the end iterator, so it is passed over
        // without an exception.
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // Entries directly under the root have depth 0, so depth 1 picks files such as x/xterm
            // and nothing above or below them.
            if (!it->is_regular_file() || it.depth() != 1) continue;
            const auto result = read_description(test_support::read_file(it->path()));
            ASSERT_TRUE(result.ok()) << it->path() << ": " << result.error();
            EXPECT_FALSE(result.value().names.empty()) << it->path();
            ++read;
        }
    }
    if (read == 0) GTEST_SKIP() << "no compiled descriptions on this machine";
}

}  // namespace
}  // namespace brimlet::harness
