/*
 * Drives ConsoleOutput against a sink or a fake terminal in memory and checks which bytes arrive,
 * in what order and with how many flushes. When there is a terminal the sink stays untouched.
 * Failures set at a chosen byte or colour call show that the first error is returned and ends the
 * write.
 */
#include "console/console_output.hpp"

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using testing::FakeTerminal;

TEST(ConsoleOutput, PlainTextIsWrittenThenFlushed) {
    StringSink out;
    // Colours are on, but without a terminal both writes reach the sink as bare text.
    ConsoleOutput console(out, nullptr, true);
    // An IoStatus that holds a value carries an error; an empty one means success.
    EXPECT_FALSE(console.write_plain("running").has_value());
    EXPECT_FALSE(console.write_colored("ok", Color::Green).has_value());
    EXPECT_EQ(out.text, "runningok");
    EXPECT_EQ(out.flushes, 2u);
}

TEST(ConsoleOutput, ColouredTextIsFramedByChangeAndReset) {
    StringSink unused;
    FakeTerminal terminal;
    ConsoleOutput console(unused, &terminal, true);
    EXPECT_FALSE(console.write_colored("FAILED", Color::Red).has_value());
    EXPECT_FALSE(console.write_plain(" and more").has_value());
    EXPECT_EQ(terminal.text, "<fg 1>FAILED<reset> and more");
    // The colour change, text and reset share one flush; the plain write adds the second.
    EXPECT_EQ(terminal.flushes, 2u);
    EXPECT_EQ(unused.text, "");
}

TEST(ConsoleOutput, WithoutColoursTheTerminalIsOnlyWritten) {
    StringSink unused;
    FakeTerminal terminal;
    ConsoleOutput console(unused, &terminal, false);
    EXPECT_FALSE(console.write_colored("ok", Color::Green).has_value());
    EXPECT_EQ(terminal.text, "ok");
    EXPECT_EQ(terminal.color_calls, 0);
    EXPECT_EQ(terminal.flushes, 1u);
}

TEST(ConsoleOutput, ATerminalThatCannotShowColoursStillGetsTheText) {
    StringSink unused;
    FakeTerminal terminal;
    // The fake still records its markers but answers false, which is not an error, so the write
    // goes on.
    terminal.can_show_colors = false;
    ConsoleOutput console(unused, &terminal, true);
    EXPECT_FALSE(console.write_colored("bench", Color::Cyan).has_value());
    EXPECT_EQ(terminal.text, "<fg 6>bench<reset>");
}

TEST(ConsoleOutput, TheFirstFailureEndsTheWrite) {
    struct Case {
        const char* what;
        std::optional<std::size_t> fail_after;
        std::optional<int> fail_color_call;
        const char* screen;
    };
    // Colour call 1 is the change and call 2 the reset. A limit of 2 lets `ig` of `ignored`
    // through, and no reset follows the failed text.
    const Case cases[] = {
        {"colour change", std::nullopt, 1, ""},
        {"text", 2, std::nullopt, "<fg 3>ig"},
        {"reset", std::nullopt, 2, "<fg 3>ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringSink unused;
        FakeTerminal terminal;
        terminal.fail_after = c.fail_after;
        terminal.fail_color_call = c.fail_color_call;
        ConsoleOutput console(unused, &terminal, true);
        const IoStatus status = console.write_colored("ignored", Color::Yellow);
        ASSERT_TRUE(status.has_value());
        // The error must come back as the terminal reported it, so the row's kind of failure picks
        // which one to expect.
        EXPECT_EQ(describe(*status), c.fail_color_call ? describe(terminal.color_error)
                                                       : describe(terminal.write_error));
        EXPECT_EQ(terminal.text, c.screen);
        EXPECT_EQ(terminal.calls_after_failure, 0);
        EXPECT_EQ(terminal.flushes, 0u);
    }
}

TEST(ConsoleOutput, AFailedPlainWriteIsNotFlushed) {
    StringSink out;
    // Three bytes fit, so `run` is written before the error.
    out.fail_after = 3;
    ConsoleOutput console(out, nullptr, false);
    const IoStatus status = console.write_plain("running");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 28);
    EXPECT_EQ(out.text, "run");
    EXPECT_EQ(out.flushes, 0u);
}

}  // namespace
}  // namespace brimlet::harness
