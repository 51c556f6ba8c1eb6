#include "json/json_escape.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace brimlet::harness {
namespace {

struct EscapeCase {
    std::string input;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.input); }

class JsonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscape, ReplacesOnlyTheSpecialBytes) { EXPECT_EQ(json_escaped(GetParam().input), GetParam().escaped); }

// A NUL byte needs std::string(1, '\0'), because a plain literal would end at the NUL and give an
// empty input. The bytes at 0x80 and above used here are expected unchanged, while 0x7F is
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonEscape,
    ::testing::Values(
        EscapeCase{"", ""}, EscapeCase{"plain text", "plain text"}, EscapeCase{"\"", "\\\""}, EscapeCase{"\\", "\\\\"},
        EscapeCase{"\b", "\\b"}, EscapeCase{"\t", "\\t"}, EscapeCase{"\n", "\\n"}, EscapeCase{"\f", "\\f"},
        EscapeCase{"\r", "\\r"}, EscapeCase{std::string(1, '\0'), "\\u0000"}, EscapeCase{"\x01", "\\u0001"},
        EscapeCase{"\x0B", "\\u000b"}, EscapeCase{"\x1B", "\\u001b"}, EscapeCase{"\x1F", "\\u001f"},
        EscapeCase{"\x7F", "\\u007f"}, EscapeCase{" ", " "}, EscapeCase{"/", "/"}, EscapeCase{"\x80\xFF", "\x80\xFF"},
        EscapeCase{"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        // Runs between escapes are copied whole, at both ends and between two escapes.
        EscapeCase{"ab\"cd\n\nef\\", "ab\\\"cd\\n\\nef\\\\"}, EscapeCase{"say \"hi\"\there", "say \\\"hi\\\"\\there"}));

TEST(JsonEscapeParsed, EveryAsciiByteReadsBackAsItself) {
    std::string all;
    for (int byte = 0; byte < 0x80; ++byte) all += static_cast<char>(byte);
    const std::string line = "{ \"text\": \"" + json_escaped(all) + "\" }\n";
    const auto parsed = testing::parse_json_lines(line);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    ASSERT_EQ(parsed->objects.size(), 1u);
    // The parser helper tags decoded strings with "s:", hence the prefix before the 128 bytes.
    EXPECT_EQ(testing::member(parsed->objects[0], "text"), "s:" + all);
}

}  // namespace
}  // namespace brimlet::harness
