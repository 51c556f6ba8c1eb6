/*
 * Checks which kind of terminal open_terminal returns for a given environment, home directory and
 * set of description files, and what that terminal then emits. Two outputs are watched side by
 * side: a StringSink collects the bytes written, and a fake console records the attribute words
 * set. A terminal driven by a description leaves its escapes in the sink, while the console
 * fallback puts colours in the words and only plain text in the sink. The remaining tests cover
 * the home directory lookup and terminal detection on the process's real standard output.
 */
#include "term/open_terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "compiled_description.hpp"
#include "term/console_terminal.hpp"
#include "term/description_terminal.hpp"
#include "test_support/harness/fake_files.hpp"

namespace brimlet::harness {
namespace {

using testing::FakeFiles;

// Reports a fixed starting attribute of 0x0017 and logs each word set, in order, so a test can
// compare the whole sequence. The handle is ignored, since there is just one screen.
class AttributeConsole final : public ConsoleApi {
public:
    ConsoleHandle standard_output_handle() override { return {1}; }
    std::optional<ScreenBufferInfo> screen_buffer_info(ConsoleHandle) override { return ScreenBufferInfo{0x0017}; }
    bool set_text_attribute(ConsoleHandle, std::uint16_t attributes) override {
        words.push_back(attributes);
        return true;
    }
    std::vector<std::uint16_t> words;
};

std::string eight_colour_description() {
    testing::CompiledDescription compiled;
    compiled.names = "ansi8|eight colours";
    // 0xFFFF marks a capability as absent, so everything not filled in below is missing from the
    // description. Fourteen entries are just enough to reach position 13.
    compiled.numbers.assign(14, 0xFFFF);
    compiled.numbers[13] = 8;                      // colors
    compiled.offsets.assign(414, 0xFFFF);
    // The offset is taken before the value is appended, so it points at the value's first byte;
    // the NUL ends it. Here sgr0 lands at 0, setaf at 4 (three bytes and a NUL) and setab at 14.
    const auto put = [&](std::size_t position, const std::string& value) {
        compiled.offsets[position] = static_cast<std::uint16_t>(compiled.table.size());
        compiled.table += value + '\0';
    };
    put(39, "\x1b[m");                            // sgr0
    put(359, "\x1b[3%p1%dm");                     // setaf
    put(360, "\x1b[4%p1%dm");                     // setab
    return compiled.bytes();
}

TEST(OpenTerminal, UsesTheDescriptionTermNames) {
    const FakeFiles files({{"/home/u/.terminfo/a/ansi8", eight_colour_description()}});
    StringSink out;
    AttributeConsole console;
    const auto terminal = open_terminal(MapEnvironment{{"TERM", "ansi8"}}, "/home/u", files, out, console);
    const auto* described = dynamic_cast<const DescriptionTerminal*>(terminal.get());
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->color_count(), 8u);

    // Colour 9 is beyond the eight available and is expected to come out as 9 - 8 = 1, hence the
    // 31 below.
    ASSERT_TRUE(terminal->set_foreground(9).ok());
    ASSERT_FALSE(terminal->write("FAILED"));
    ASSERT_TRUE(terminal->reset().ok());
    EXPECT_EQ(out.text, "\x1b[31mFAILED\x1b[m");
    EXPECT_TRUE(console.words.empty());
}

TEST(OpenTerminal, MinttyWithoutADescriptionFile) {
    const FakeFiles files({});
    StringSink out;
    AttributeConsole console;
    const auto terminal =
        open_terminal(MapEnvironment{{"TERM", "xterm"}, {"MSYSCON", "mintty.exe"}}, std::nullopt, files, out, console);
    ASSERT_NE(dynamic_cast<const DescriptionTerminal*>(terminal.get()), nullptr);
    ASSERT_TRUE(terminal->set_foreground(2).ok());
    ASSERT_TRUE(terminal->reset().ok());
    // The reset here is "\x1b[0m", and no file was supplied, so the sequences come from a
    // description built into the program.
    EXPECT_EQ(out.text, "\x1b[32m\x1b[0m");
}

TEST(OpenTerminal, FallsBackToTheConsoleWithoutAUsableDescription) {
    std::string bad_magic = eight_colour_description();
    // Spoils the magic number, so the file is found under its name but cannot be read as a
    // description.
    bad_magic[0] = 0x1B;
    const FakeFiles files({{"/lib/terminfo/a/ansi8", bad_magic}});
    const MapEnvironment environments[] = {
        {},
        {{"TERM", "unknown"}},
        {{"TERM", "ansi8"}},
    };
    for (const MapEnvironment& environment : environments) {
        StringSink out;
        AttributeConsole console;
        const auto terminal = open_terminal(environment, std::nullopt, files, out, console);
        const auto* on_console = dynamic_cast<const ConsoleTerminal*>(terminal.get());
        ASSERT_NE(on_console, nullptr);
        EXPECT_EQ(on_console->default_foreground(), 7);
        // The background nibble of 0x0017 is 1, which is blue in console attributes, where blue is
        // the lowest bit; in the terminal colour order blue is 4.
        EXPECT_EQ(on_console->default_background(), 4);
        ASSERT_TRUE(terminal->set_foreground(2).ok());
        ASSERT_FALSE(terminal->write("ok"));
        ASSERT_TRUE(terminal->reset().ok());
        // No escape bytes: the words go out plainly and the colours through attributes.
        EXPECT_EQ(out.text, "ok");
        // Green replaces only the low nibble, 0x0017 to 0x0012, keeping the background; reset puts
        // the starting word back.
        EXPECT_EQ(console.words, (std::vector<std::uint16_t>{0x0012, 0x0017}));
    }
}

TEST(OpenTerminal, RealFileSystemAndPlatformConsole) {
    // TERMINFO_DIRS pointing nowhere keeps the machine's own descriptions out of the way.
    StringSink out;
    const auto terminal = open_terminal(MapEnvironment{{"TERM", "xterm"}, {"TERMINFO_DIRS", "/nonexistent"}},
                                        out, platform_console());
    const auto* on_console = dynamic_cast<const ConsoleTerminal*>(terminal.get());
    ASSERT_NE(on_console, nullptr);
    EXPECT_EQ(on_console->default_foreground(), 7);
    EXPECT_EQ(on_console->default_background(), 0);
    ASSERT_TRUE(terminal->set_foreground(1).ok());
    EXPECT_EQ(out.text, "");
}

TEST(HomeDirectory, PrefersHome) {
    EXPECT_EQ(home_directory(MapEnvironment{{"HOME", "/home/somebody"}}), "/home/somebody");
    // Without HOME the account's directory stands in; it is never an empty path.
    for (const MapEnvironment& environment : {MapEnvironment{}, MapEnvironment{{"HOME", ""}}}) {
        const auto home = home_directory(environment);
        // The account's directory depends on the machine, so having none is accepted too.
        if (home) {
            EXPECT_FALSE(home->empty());
        }
    }
}

// Puts another descriptor in place of standard output for the life of the object.
class StandardOutputSwap {
public:
    // The initializer runs before the body, so the original output is saved before it is replaced.
    // The caller still owns and closes `fd`.
    explicit StandardOutputSwap(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
    ~StandardOutputSwap() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(StdoutIsTerminal, PseudoTerminalYesPipeAndFileNo) {
    // Text still buffered by stdio could otherwise be flushed into the swapped descriptor.
    std::fflush(stdout);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Starts as the wrong answer, and is checked only after the swap ends, so that a failure
    // message reaches the real output.
    bool pipe_is_terminal = true;
    {
        const StandardOutputSwap swap(pipe_ends[1]);
        pipe_is_terminal = stdout_is_terminal();
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_FALSE(pipe_is_terminal);

    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    bool null_is_terminal = true;
    {
        const StandardOutputSwap swap(null);
        null_is_terminal = stdout_is_terminal();
    }
    ::close(null);
    EXPECT_FALSE(null_is_terminal);

    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    // The follower can be opened only after grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0) ::close(master);
        GTEST_SKIP() << "no pseudo-terminals here";
    }
    const int follower = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(follower, 0);
    bool pty_is_terminal = false;
    {
        const StandardOutputSwap swap(follower);
        pty_is_terminal = stdout_is_terminal();
    }
    ::close(follower);
    ::close(master);
    EXPECT_TRUE(pty_is_terminal);
}

}  // namespace
}  // namespace brimlet::harness
