/*
 * Checks where a terminal's compiled description is looked for, how it is loaded, and when the
 * built-in mintty description takes its place. The search runs over a table of cases against
 * FakeFiles, which stands for a file system made of given directories and contents. The same fake
 * then serves description_from_environment, which goes from TERM through the search and the reader
 * to a description or an error text. The tests at the end use system_description_files() on real
 * files in a scratch directory.
 */
#include "term/terminfo_search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "compiled_description.hpp"
#include "test_support/files.hpp"
#include "test_support/harness/fake_files.hpp"

namespace brimlet::harness {
namespace {

using testing::FakeFiles;

// Says only which directories exist, not in which order they are searched: the set sorts /boot
// first, yet a case below expects /usr/share/terminfo to win over it.
const std::set<std::string> fixed_directories = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                                 "/boot/system/data/terminfo"};

// One search with the state it runs in. Directories are listed apart from files because a file
// counts only if its terminfo directory exists too. `home` is the home directory itself, below
// which .terminfo is searched, and an `expected` of nullopt means nothing is found.
struct Search {
    const char* what;
    MapEnvironment environment;
    std::optional<std::string> home;
    std::set<std::string> directories;
    std::set<std::string> files;
    std::string name;
    std::optional<std::string> expected;
};

std::vector<Search> searches() {
    // Adds the fixed directories to those a case needs. Cases that skip this helper and name their
    // own set do so to leave some or all of the fixed ones missing.
    const auto with_fixed = [](std::set<std::string> more) {
        more.insert(fixed_directories.begin(), fixed_directories.end());
        return more;
    };
    // Below each directory the first character of the name picks the folder, first as itself and
    // then as its code point in hexadecimal: xterm is tried under x and then 78, and +x under 2b.
    // The code point counts, not the first byte, so a name starting with the bytes C3 A9 goes to
    // e9 and not c3. TERMINFO_DIRS is split at colons, and "/a::/b" gives /a, an empty piece that
    // becomes /usr/share/terminfo, and /b, in that order.
    return {
        {"letter directory", {}, std::nullopt, fixed_directories, {"/lib/terminfo/x/xterm"}, "xterm",
         "/lib/terminfo/x/xterm"},
        {"hexadecimal directory", {}, std::nullopt, fixed_directories, {"/usr/share/terminfo/78/xterm"}, "xterm",
         "/usr/share/terminfo/78/xterm"},
        {"letter before hexadecimal in one directory", {}, std::nullopt, fixed_directories,
         {"/lib/terminfo/78/xterm", "/lib/terminfo/x/xterm"}, "xterm", "/lib/terminfo/x/xterm"},
        {"an earlier directory wins over the letter form", {}, std::nullopt, fixed_directories,
         {"/etc/terminfo/78/xterm", "/lib/terminfo/x/xterm"}, "xterm", "/etc/terminfo/78/xterm"},
        {"fixed directories in order", {}, std::nullopt, fixed_directories,
         {"/usr/share/terminfo/v/vt100", "/boot/system/data/terminfo/v/vt100"}, "vt100",
         "/usr/share/terminfo/v/vt100"},
        {"last fixed directory", {}, std::nullopt, fixed_directories, {"/boot/system/data/terminfo/v/vt100"}, "vt100",
         "/boot/system/data/terminfo/v/vt100"},
        {"hexadecimal without leading zeros, in lower case", {}, std::nullopt, fixed_directories,
         {"/lib/terminfo/2b/+x"}, "+x", "/lib/terminfo/2b/+x"},
        {"a character beyond ASCII", {}, std::nullopt, fixed_directories,
         {"/lib/terminfo/\xc3\xa9/\xc3\xa9t\xc3\xa9", "/lib/terminfo/e9/\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9",
         "/lib/terminfo/\xc3\xa9/\xc3\xa9t\xc3\xa9"},
        {"hexadecimal form of a character beyond ASCII", {}, std::nullopt, fixed_directories,
         {"/lib/terminfo/e9/\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9", "/lib/terminfo/e9/\xc3\xa9t\xc3\xa9"},
        {"a missing directory is skipped even when the path would exist", {}, std::nullopt, {"/etc/terminfo"},
         {"/lib/terminfo/x/xterm"}, "xterm", std::nullopt},
        {"not found", {}, std::nullopt, fixed_directories, {"/lib/terminfo/x/xterm"}, "xterm-kitty", std::nullopt},
        {"empty name", {}, std::nullopt, fixed_directories, {"/lib/terminfo//"}, "", std::nullopt},
        {"TERMINFO first", {{"TERMINFO", "/opt/ti"}}, std::nullopt, with_fixed({"/opt/ti"}),
         {"/opt/ti/x/xterm", "/etc/terminfo/x/xterm"}, "xterm", "/opt/ti/x/xterm"},
        {"TERMINFO with a trailing slash", {{"TERMINFO", "/opt/ti/"}}, std::nullopt, with_fixed({"/opt/ti/"}),
         {"/opt/ti/x/xterm"}, "xterm", "/opt/ti/x/xterm"},
        {"TERMINFO without the file falls through", {{"TERMINFO", "/opt/ti"}}, std::nullopt, with_fixed({"/opt/ti"}),
         {"/lib/terminfo/x/xterm"}, "xterm", "/lib/terminfo/x/xterm"},
        {"home before the fixed directories", {}, "/home/u", with_fixed({"/home/u/.terminfo"}),
         {"/home/u/.terminfo/x/xterm", "/etc/terminfo/x/xterm"}, "xterm", "/home/u/.terminfo/x/xterm"},
        {"no home, no home directory", {}, std::nullopt, with_fixed({"/home/u/.terminfo"}),
         {"/home/u/.terminfo/x/xterm"}, "xterm", std::nullopt},
        {"TERMINFO_DIRS replaces home and fixed directories", {{"TERMINFO_DIRS", "/a:/b"}}, "/home/u",
         with_fixed({"/a", "/b", "/home/u/.terminfo"}), {"/home/u/.terminfo/x/xterm", "/etc/terminfo/x/xterm"},
         "xterm", std::nullopt},
        {"TERMINFO_DIRS in order", {{"TERMINFO_DIRS", "/a:/b"}}, std::nullopt, {"/a", "/b"},
         {"/a/x/xterm", "/b/x/xterm"}, "xterm", "/a/x/xterm"},
        {"TERMINFO_DIRS second piece", {{"TERMINFO_DIRS", "/a:/b"}}, std::nullopt, {"/a", "/b"}, {"/b/x/xterm"},
         "xterm", "/b/x/xterm"},
        {"an empty TERMINFO_DIRS piece is the shared directory", {{"TERMINFO_DIRS", "/a::/b"}}, std::nullopt,
         {"/a", "/b", "/usr/share/terminfo"}, {"/usr/share/terminfo/x/xterm", "/b/x/xterm"}, "xterm",
         "/usr/share/terminfo/x/xterm"},
        {"an empty TERMINFO_DIRS is the shared directory only", {{"TERMINFO_DIRS", ""}}, std::nullopt,
         fixed_directories, {"/lib/terminfo/x/xterm"}, "xterm", std::nullopt},
        {"an empty TERMINFO_DIRS still searches the shared directory", {{"TERMINFO_DIRS", ""}}, std::nullopt,
         fixed_directories, {"/usr/share/terminfo/x/xterm"}, "xterm", "/usr/share/terminfo/x/xterm"},
        {"TERMINFO before TERMINFO_DIRS", {{"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/a"}}, std::nullopt, {"/t", "/a"},
         {"/t/x/xterm", "/a/x/xterm"}, "xterm", "/t/x/xterm"},
        {"a TERMINFO_DIRS that is not UTF-8 counts as unset", {{"TERMINFO_DIRS", "/a\xff"}}, "/home/u",
         with_fixed({"/a\xff", "/home/u/.terminfo"}), {"/a\xff/x/xterm", "/home/u/.terminfo/x/xterm"}, "xterm",
         "/home/u/.terminfo/x/xterm"},
    };
}

TEST(FindDescriptionFile, SearchesTheDirectoriesInOrder) {
    for (const Search& search : searches()) {
        std::map<std::string, std::string> files;
        // The text is no valid description, and still the path is expected back: the search goes
        // by what exists and leaves judging the contents to the reader.
        for (const std::string& path : search.files) files[path] = "content";
        const FakeFiles fake(files, search.directories);
        EXPECT_EQ(find_description_file(search.name, search.environment, search.home, fake), search.expected)
            << search.what;
    }
}

// A description that the reader accepts, with `names` split at each bar. Number slot 13 is colors,
// so 14 slots are needed to reach it, and the 13 before it are marked absent. The one string lands
// in the first string slot, whatever its text looks like.
std::string valid_description(const std::string& names) {
    testing::CompiledDescription compiled;
    compiled.names = names;
    compiled.numbers.assign(14, 0xFFFF);
    compiled.numbers[13] = 8;
    compiled.add_string("\x1b[3%p1%dm");
    return compiled.bytes();
}

TEST(DescriptionFromEnvironment, ReadsTheDescriptionTermNames) {
    // The file is in the second fixed directory, so the search has to get past /etc/terminfo,
    // which exists but holds nothing.
    const FakeFiles files({{"/lib/terminfo/x/xterm", valid_description("xterm|X")}}, fixed_directories);
    const auto result = description_from_environment(MapEnvironment{{"TERM", "xterm"}}, std::nullopt, files);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().names, (std::vector<std::string>{"xterm", "X"}));
    EXPECT_EQ(result.value().numbers.at("colors"), 8u);
    // Never more than the reader can use, so a huge file cannot be loaded whole.
    EXPECT_EQ(files.last_limit, max_description_bytes);
}

TEST(DescriptionFromEnvironment, FailuresAndTheMinttyFallback) {
    // One entry for each way of loading to end: a good file, one the reader rejects, and one that
    // is found but cannot be read. The bad file starts with the bytes 01 1A, read low byte first
    // as 0x1A01, which is the octal 15001 in the expected message.
    const std::map<std::string, std::string> contents = {
        {"/lib/terminfo/x/xterm", valid_description("xterm")},
        {"/lib/terminfo/b/bad", "\x01\x1a not a description"},
        {"/lib/terminfo/l/locked", FakeFiles::unreadable},
    };
    const FakeFiles files(contents, fixed_directories);
    struct Case {
        MapEnvironment environment;
        std::string error;  // empty: the mintty description
    };
    // The fallback needs MSYSCON to be mintty.exe and a TERM that is set and valid UTF-8. It then
    // covers a missing, a malformed and an unreadable file alike; without it the error of the step
    // that failed comes through.
    const Case cases[] = {
        {{}, "TERM is not set"},
        // No TERM is no terminal: mintty or not, nothing else is tried.
        {{{"MSYSCON", "mintty.exe"}}, "TERM is not set"},
        {{{"TERM", "xterm\xff"}, {"MSYSCON", "mintty.exe"}}, "TERM is not valid UTF-8"},
        {{{"TERM", "nothing"}}, "terminfo file not found"},
        {{{"TERM", "nothing"}, {"MSYSCON", "mintty.exe"}}, ""},
        {{{"TERM", "nothing"}, {"MSYSCON", "cmd.exe"}}, "terminfo file not found"},
        {{{"TERM", "bad"}}, "invalid magic number, found 15001"},
        {{{"TERM", "bad"}, {"MSYSCON", "mintty.exe"}}, ""},
        {{{"TERM", "locked"}}, "Permission denied"},
        {{{"TERM", "locked"}, {"MSYSCON", "mintty.exe"}}, ""},
    };
    for (const Case& c : cases) {
        const auto result = description_from_environment(c.environment, std::nullopt, files);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            // The whole description is compared, so parts of a rejected file may not leak into the
            // fallback.
            EXPECT_EQ(result.value(), mintty_description());
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// Whole maps are compared, so a capability added to the built-in description fails here as well as
// one removed or changed.
TEST(DescriptionFromEnvironment, MinttyDescription) {
    const TerminalDescription mintty = mintty_description();
    EXPECT_EQ(mintty.names, (std::vector<std::string>{"cygwin"}));
    EXPECT_TRUE(mintty.booleans.empty());
    EXPECT_EQ(mintty.numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"colors", 8}}));
    EXPECT_EQ(mintty.strings, (std::map<std::string, std::string, std::less<>>{{"sgr0", "\x1b[0m"},
                                                                               {"bold", "\x1b[1m"},
                                                                               {"setaf", "\x1b[3%p1%dm"},
                                                                               {"setab", "\x1b[4%p1%dm"}}));
}

// GoogleTest makes a new fixture object for each test, so each one gets its own scratch directory.
class SystemFilesTest : public test_support::ScratchFiles {};

TEST_F(SystemFilesTest, ReadsUpToTheLimitThroughTheBuffer) {
    const std::string path = (directory() / "description").string();
    std::string content;
    // The letters repeat every 26 bytes, so a block lost or read twice shifts the rest and shows
    // up, unless its length is a multiple of 26.
    for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 26);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary) << content;

    const DescriptionFiles& files = system_description_files();
    EXPECT_TRUE(files.exists(path));
    EXPECT_TRUE(files.exists(directory().string()));
    EXPECT_FALSE(files.exists((directory() / "missing").string()));

    // This read also needs max_description_bytes to be at least 20000; with a lower limit the
    // content would come back cut.
    const auto whole = files.read(path, max_description_bytes);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole.value(), content);
    // A limit below the file size is no error: the first 9000 bytes come back, ending in the
    // letter d, since 8999 leaves 3 when divided by 26.
    const auto part = files.read(path, 9000);
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(part.value(), content.substr(0, 9000));

    const auto missing = files.read((directory() / "missing").string(), 100);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    // A directory exists for exists() but cannot be read; only the failure is checked, not its
    // wording.
    EXPECT_FALSE(files.read(directory().string(), 100).ok());
}

// Only regular files are read: a device or a FIFO under a terminal's name is refused at
// once, where reading it would never end or would wait for a writer that never comes.
TEST_F(SystemFilesTest, DevicesAndFifosAreRefusedWithoutWaiting) {
    // The FIFO lies in the scratch directory and so is removed with it.
    const std::string fifo = (directory() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string{"/dev/zero"}, fifo}) {
        // An ordinary blocking open of a FIFO for reading already waits for a writer, so the
        // refusal may not depend on one. If it did, this test would hang instead of failing.
        const auto read = system_description_files().read(path, max_description_bytes);
        ASSERT_FALSE(read.ok()) << path;
        EXPECT_EQ(read.error(), "not a regular file") << path;
    }
}

}  // namespace
}  // namespace brimlet::harness
