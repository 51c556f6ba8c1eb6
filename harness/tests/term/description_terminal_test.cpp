/*
 * Checks DescriptionTerminal, which turns colour changes and resets into bytes by expanding the
 * strings of a terminal description and writing them to a sink. Setting a colour has three
 * outcomes: shown, not shown because the terminal lacks it, or an error from the expansion or the
 * sink. The tests build small descriptions, mostly through xterm_like, remove or replace single
 * strings, and compare the bytes that arrive in a StringSink.
 */
#include "term/description_terminal.hpp"

#include <gtest/gtest.h>

#include "term/terminfo_search.hpp"

namespace brimlet::harness {
namespace {

// Picks one of three forms by colour number: below 8 it writes 3 and the number, below 16 it
// writes 9 and the number less 8, and above that 38;5; and the number. So 1 gives 31, 9 gives 91
// and 200 gives 38;5;200.
const std::string xterm_setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// Passing no colour count leaves the "colors" entry out altogether, which is a different case from
// a count of 0.
TerminalDescription xterm_like(std::optional<std::uint32_t> colors) {
    TerminalDescription description;
    description.names = {"xterm-like"};
    if (colors) description.numbers.emplace("colors", *colors);
    description.strings.emplace("setaf", xterm_setaf);
    description.strings.emplace("setab", "\x1b[4%p1%dm");
    description.strings.emplace("sgr0", "\x1b(B\x1b[m");
    return description;
}

TEST(DescriptionTerminal, MinttyGreenAndReset) {
    StringSink out;
    // The description comes from the program's own table, not from xterm_like, so this also pins
    // its 8 colours and its strings.
    DescriptionTerminal terminal(mintty_description(), out);
    EXPECT_EQ(terminal.color_count(), 8u);

    const auto green = terminal.set_foreground(2);
    ASSERT_TRUE(green.ok());
    EXPECT_TRUE(green.value());
    EXPECT_EQ(out.text, "\x1b[32m");
    ASSERT_FALSE(terminal.write("ok"));
    const auto reset = terminal.reset();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    EXPECT_EQ(out.text, "\x1b[32mok\x1b[0m");
    // Colour changes leave flushing to the report.
    EXPECT_EQ(out.flushes, 0u);
    ASSERT_FALSE(terminal.flush());
    EXPECT_EQ(out.flushes, 1u);
}

// If any of the three entries is missing the count is 0, and the count decides which colours can
// be shown.
TEST(DescriptionTerminal, ColourCountNeedsColorsSetafAndSetab) {
    auto without_setab = xterm_like(8);
    without_setab.strings.erase("setab");
    auto without_setaf = xterm_like(8);
    without_setaf.strings.erase("setaf");
    struct Case {
        const char* what;
        TerminalDescription description;
        std::uint32_t color_count;
    } const cases[] = {
        {"all three", xterm_like(256), 256},
        {"no colors", xterm_like(std::nullopt), 0},
        {"no setab", without_setab, 0},
        {"no setaf", without_setaf, 0},
    };
    for (const Case& c : cases) {
        StringSink out;
        EXPECT_EQ(DescriptionTerminal(c.description, out).color_count(), c.color_count) << c.what;
    }
}

// The missing setab makes the colour count 0. A colour that cannot be shown is then a success with
// the value false and no bytes, not an error. Resetting does not depend on the colour count.
TEST(DescriptionTerminal, SetafWithoutSetabShowsNoColourButStillResets) {
    auto description = xterm_like(8);
    description.strings.erase("setab");
    StringSink out;
    DescriptionTerminal terminal(description, out);
    const auto green = terminal.set_foreground(2);
    ASSERT_TRUE(green.ok());
    EXPECT_FALSE(green.value());
    EXPECT_EQ(out.text, "");
    const auto reset = terminal.reset();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    EXPECT_EQ(out.text, "\x1b(B\x1b[m");
}

// Colours 8 to 15 lose 8 when the terminal does not have them, and the result still has to be
// below the count. With 8 colours 9 becomes 1 and is shown, with 1 colour 9 becomes 1 and is not.
// Colour 16 is outside the bright range, so with 8 or 16 colours it is not folded to 0 but left
// out.
TEST(DescriptionTerminal, BrightColoursFoldWhenTheTerminalHasTooFew) {
    struct Case {
        std::uint32_t colors;
        std::uint8_t color;
        std::string bytes;  // empty: not shown
    } const cases[] = {
        {8, 1, "\x1b[31m"},   {8, 9, "\x1b[31m"},  {8, 15, "\x1b[37m"},       {8, 8, "\x1b[30m"},
        {16, 9, "\x1b[91m"},  {16, 15, "\x1b[97m"}, {256, 9, "\x1b[91m"},     {256, 200, "\x1b[38;5;200m"},
        {8, 16, ""},          {16, 16, ""},         {8, 200, ""},             {2, 1, "\x1b[31m"},
        {2, 9, "\x1b[31m"},   {2, 2, ""},           {1, 9, ""},               {0, 0, ""},
        {0, 9, ""},
    };
    for (const Case& c : cases) {
        StringSink out;
        DescriptionTerminal terminal(xterm_like(c.colors), out);
        const auto shown = terminal.set_foreground(c.color);
        ASSERT_TRUE(shown.ok());
        // The expected bytes double as the expected answer: a colour is reported as shown exactly
        // when bytes are expected.
        EXPECT_EQ(shown.value(), !c.bytes.empty()) << int(c.color) << " of " << c.colors;
        EXPECT_EQ(out.text, c.bytes) << int(c.color) << " of " << c.colors;
    }
}

// The strings are expanded without parameters, so %p1 in sgr reads as 0 and "B%p1%dx" gives "B0x".
TEST(DescriptionTerminal, ResetUsesTheFirstOfSgr0SgrAndOp) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> strings;
        std::string bytes;  // empty: no way to reset
    } const cases[] = {
        {{{"sgr0", "A"}, {"sgr", "B"}, {"op", "C"}}, "A"},
        {{{"sgr", "B%p1%dx"}, {"op", "C"}}, "B0x"},
        {{{"op", "\x1b[39;49m"}}, "\x1b[39;49m"},
        {{{"sgr0", ""}, {"op", "C"}}, ""},  // present and empty still wins
        {{}, ""},
    };
    for (const Case& c : cases) {
        TerminalDescription description;
        for (const auto& [name, value] : c.strings) description.strings.emplace(name, value);
        StringSink out;
        DescriptionTerminal terminal(description, out);
        const auto reset = terminal.reset();
        ASSERT_TRUE(reset.ok());
        // True means that one of the three strings was present, even if it expands to nothing. A
        // description with none of them gives false and no error.
        EXPECT_EQ(reset.value(), !c.strings.empty()) << c.bytes;
        EXPECT_EQ(out.text, c.bytes);
    }
}

TEST(DescriptionTerminal, ExpansionsStartWithFreshVariables) {
    TerminalDescription description = xterm_like(8);
    // Counts its own calls through a variable: fresh variables give 1 every time.
    description.strings["setaf"] = "%ga%{1}%+%Pa%ga%d";
    StringSink out;
    DescriptionTerminal terminal(description, out);
    ASSERT_TRUE(terminal.set_foreground(1).ok());
    ASSERT_TRUE(terminal.set_foreground(1).ok());
    // Variables kept from the first call would make this "12".
    EXPECT_EQ(out.text, "11");
}

// Both strings fail while being expanded: one has an unknown option after its first bytes, the
// other prints from an empty stack.
TEST(DescriptionTerminal, ExpansionErrorsAreInvalidData) {
    TerminalDescription description = xterm_like(8);
    description.strings["setaf"] = "\x1b[%p1%Zm";
    description.strings["sgr0"] = "%d";
    StringSink out;
    DescriptionTerminal terminal(description, out);

    const auto colour = terminal.set_foreground(1);
    ASSERT_FALSE(colour.ok());
    EXPECT_EQ(colour.error().kind, OutputError::Kind::InvalidData);
    EXPECT_EQ(colour.error().message, "unrecognized format option Z");
    const auto reset = terminal.reset();
    ASSERT_FALSE(reset.ok());
    EXPECT_EQ(reset.error().kind, OutputError::Kind::InvalidData);
    EXPECT_EQ(reset.error().message, "stack is empty");
    // Expansion finishes before anything is written, so the valid start of the broken setaf does
    // not reach the sink.
    EXPECT_EQ(out.text, "");
}

TEST(DescriptionTerminal, WriteErrorsComeBack) {
    StringSink out;
    // The sink takes three bytes and then fails, so the five bytes for green are cut off after
    // "\x1b[3" and the error reaches the caller. The bytes already taken stay, and the next write
    // fails as well.
    out.fail_after = 3;
    DescriptionTerminal terminal(mintty_description(), out);
    const auto colour = terminal.set_foreground(2);
    ASSERT_FALSE(colour.ok());
    EXPECT_EQ(colour.error().kind, OutputError::Kind::StorageFull);
    EXPECT_EQ(out.text, "\x1b[3");
    const auto written = terminal.write("more");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->kind, OutputError::Kind::StorageFull);
}

}  // namespace
}  // namespace brimlet::harness
