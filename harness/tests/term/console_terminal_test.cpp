/*
 * Runs ConsoleTerminal against a fake console and a sink that write to one shared event log, so
 * the tests can compare the order of writes, flushes and attribute changes. The terminal takes its
 * default colours from the console's attributes when it is built and goes back to them on reset.
 * The remaining tests cover the conversion between colour numbers and attribute bits, and the
 * platform's own console.
 */
#include "term/console_terminal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "test_support/harness/recording_sink.hpp"

namespace brimlet::harness {
namespace {

// One log of what reaches the sink and the console, in the order it happens.
using Events = std::vector<std::string>;

using testing::RecordingSink;

// Stands in for a console with fixed attributes. Without attributes it acts as if there were no
// console: the buffer query gives nothing and setting an attribute fails, though the attempt is
// still logged.
class FakeConsole final : public ConsoleApi {
public:
    explicit FakeConsole(Events& events, std::optional<std::uint16_t> attributes = std::nullopt)
        : events_(events), attributes_(attributes) {}

    ConsoleHandle standard_output_handle() override { return {handle}; }
    // Reports the attributes given at construction even after set_text_attribute, which does not
    // store what it is handed.
    std::optional<ScreenBufferInfo> screen_buffer_info(ConsoleHandle console) override {
        if (console.value != handle || !attributes_) return std::nullopt;
        return ScreenBufferInfo{*attributes_};
    }
    bool set_text_attribute(ConsoleHandle console, std::uint16_t attributes) override {
        char text[32];
        // The width of six includes the 0x prefix, so 0x12 is logged as 0x0012.
        std::snprintf(text, sizeof text, "attribute %#06x", attributes);
        // A wrong handle shows up in the log as a different event, which breaks the comparison of
        // the events.
        events_.push_back(console.value == handle ? text : "attribute on a foreign handle");
        return attributes_.has_value();
    }

    static constexpr std::uintptr_t handle = 0x51;

private:
    // Held by reference so that the sink can share the log, which therefore has to outlive the
    // console.
    Events& events_;
    std::optional<std::uint16_t> attributes_;
};

// Red and blue trade places between the two numberings: colour 1 is red and has console bit 4,
// while colour 4 is blue and has bit 1. Intensity is 8 in both.
TEST(ConsoleColors, AttributeBitsOfEveryColour) {
    // red 4, green 2, blue 1, intensity 8
    const std::uint16_t bits[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (std::uint8_t color = 0; color < 16; ++color) {
        EXPECT_EQ(console_color_bits(color), bits[color]) << int(color);
        EXPECT_EQ(color_from_console_bits(bits[color]), color) << int(color);
    }
    EXPECT_EQ(console_attribute_word(2, 0), 0x02);
    EXPECT_EQ(console_attribute_word(7, 4), 0x17);
    // The foreground fills the low four bits and the background the next four. Colour 9 has the
    // bits 12, or C, and colour 14 has 11, or B, which gives 0xBC.
    EXPECT_EQ(console_attribute_word(9, 14), 0xBC);
    // Colours past 15 keep their colour within the eight and are bright.
    EXPECT_EQ(console_color_bits(17), 12);
}

TEST(ConsoleTerminal, StartsFromTheConsoleColoursAndReturnsToThem) {
    Events events;
    RecordingSink out(events);
    // Underline (0x8000) and other bits beyond the colours are not kept.
    FakeConsole console(events, 0x801E);  // bright yellow on blue
    ConsoleTerminal terminal(out, console);
    // The low digit E is 14, the bits of colour 11, and the next digit 1 is the bit of colour 4.
    EXPECT_EQ(terminal.default_foreground(), 11);
    EXPECT_EQ(terminal.default_background(), 4);
    EXPECT_EQ(terminal.foreground(), 11);
    EXPECT_EQ(terminal.background(), 4);

    ASSERT_FALSE(terminal.write("before "));
    // Just the foreground changes: green over the blue background gives 0x0012. The reset further
    // down gives 0x001e, the start colours without the 0x8000 bit.
    const auto green = terminal.set_foreground(2);
    ASSERT_TRUE(green.ok());
    EXPECT_TRUE(green.value());
    EXPECT_EQ(terminal.foreground(), 2);
    ASSERT_FALSE(terminal.write("ok"));
    const auto reset = terminal.reset();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    // The flush comes before each attribute, so written text keeps its colour.
    EXPECT_EQ(events, (Events{"write before ", "flush", "attribute 0x0012", "write ok", "flush", "attribute 0x001e"}));
}

// Here the flush and the attribute change both fail, yet set_foreground and reset still report
// success. Without attributes to read, the colours start as 7 on 0, so reset sends 0x0007.
TEST(ConsoleTerminal, WithoutAConsoleWhiteOnBlackAndNothingFails) {
    Events events;
    RecordingSink out(events);
    out.flush_error = OutputError::from_errno(32);
    FakeConsole console(events);
    ConsoleTerminal terminal(out, console);
    EXPECT_EQ(terminal.default_foreground(), 7);
    EXPECT_EQ(terminal.default_background(), 0);

    const auto red = terminal.set_foreground(9);
    ASSERT_TRUE(red.ok());
    EXPECT_TRUE(red.value());
    const auto reset = terminal.reset();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.value());
    EXPECT_EQ(events, (Events{"flush", "attribute 0x000c", "flush", "attribute 0x0007"}));
}

// Two changes come before the reset, so going back to the previous colour would give 3 rather than
// the 2 the console started with.
TEST(ConsoleTerminal, ResetRestoresTheStartColoursNotTheCurrentOnes) {
    Events events;
    RecordingSink out(events);
    auto console = std::make_unique<FakeConsole>(events, 0x0002);
    ConsoleTerminal terminal(out, *console);
    ASSERT_TRUE(terminal.set_foreground(3).ok());
    ASSERT_TRUE(terminal.set_foreground(6).ok());
    ASSERT_TRUE(terminal.reset().ok());
    EXPECT_EQ(events.back(), "attribute 0x0002");
    EXPECT_EQ(terminal.foreground(), 2);
}

TEST(ConsoleTerminal, WritesGoStraightToTheSink) {
    StringSink out;
    Events events;
    FakeConsole console(events, 0x0007);
    ConsoleTerminal terminal(out, console);
    ASSERT_FALSE(terminal.write("plain"));
    ASSERT_FALSE(terminal.flush());
    EXPECT_EQ(out.text, "plain");
    EXPECT_EQ(out.flushes, 1u);
    // The sink already holds the five bytes of "plain", so the next byte fails and the error has
    // to come back through write.
    out.fail_after = 5;
    ASSERT_TRUE(terminal.write("x").has_value());
}

// The handle can be asked for, but on the platform these tests expect, both calls that use it
// report failure.
TEST(PlatformConsole, HasNoConsoleHere) {
    ConsoleApi& console = platform_console();
    const ConsoleHandle handle = console.standard_output_handle();
    EXPECT_FALSE(console.screen_buffer_info(handle).has_value());
    EXPECT_FALSE(console.set_text_attribute(handle, 0x0002));
}

}  // namespace
}  // namespace brimlet::harness
