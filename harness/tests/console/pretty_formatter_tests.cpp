#include "console/pretty_formatter.hpp"

#include <functional>
#include <vector>

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;
using testing::check_named;
using testing::completed;
using testing::FakeTerminal;
using testing::RunDriver;
using testing::selected;

constexpr std::string_view backoff = "scheduler_backoff_grows_delay_with_caps";
constexpr std::string_view interval = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
constexpr std::string_view stale = "sync_status_policy_only_marks_stale_after_12_hours";

// What the backoff check leaves in its output when its third assertion fails.
constexpr std::string_view backoff_stop_report =
    "\nthread 'scheduler_backoff_grows_delay_with_caps' (4242) panicked at "
    "crates/service/tests/scheduler_tests:17:5:\n"
    "assertion `left == right` failed\n  left: 40s\n right: 30s\n"
    "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";

// Each pair is the warning threshold, then the critical one. The three kinds differ widely, so a
// time judged by the wrong kind's pair gets another colour: 100ms is critical for a unit check and
// unremarkable for an integration check.
TimeLimits limits() {
    TimeLimits l;
    l.unit = {50ms, 100ms};
    l.integration = {500ms, 1000ms};
    l.doc = {1s, 2s};
    return l;
}

class PrettyReport : public ::testing::Test {
protected:
    // Time limits and name width are handed over at construction, so a test has to set those
    // members before it calls this.
    PrettyFormatter formatter(bool concurrent = true, bool use_color = true) {
        return PrettyFormatter(ConsoleOutput(unused_, &terminal, use_color), time_limits, name_width, concurrent);
    }
    // The text of one result line, after the run's first line.
    std::string line_for(CompletedCheck result, bool use_color = true) {
        PrettyFormatter pretty = formatter(true, use_color);
        RunDriver run(pretty);
        run.start(1);
        terminal.text.clear();
        // Clearing the text after start drops the run header, so that what remains is the label
        // and result of this one check.
        run.finish(std::move(result));
        return terminal.text;
    }

    // Shared by the formatters a test creates, and never reset by creating one. A test that
    // compares just a later part clears the text itself.
    FakeTerminal terminal;
    std::optional<TimeLimits> time_limits;
    std::size_t name_width = 0;

private:
    // ConsoleOutput needs a sink even when a terminal is given; the report goes to the terminal.
    // It is a member so that it outlives the formatters built on it.
    StringSink unused_;
};

TEST_F(PrettyReport, AllThreeChecksPass) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(3);
    // All three checks start before any finishes, as in a concurrent run, where a start writes
    // nothing.
    for (std::string_view name : {backoff, interval, stale}) {
        ASSERT_FALSE(pretty.check_started(selected(check_named(name))).has_value());
    }
    for (std::string_view name : {backoff, interval, stale}) run.finish(completed(check_named(name), Passed{}));
    EXPECT_TRUE(run.end(12ms));
    test_support::expect_golden("data/pretty_all_pass.txt", terminal.text);
    EXPECT_EQ(terminal.color_calls, 0);
}

TEST_F(PrettyReport, BackoffCheckFailsWithItsStopReport) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(3);
    // The remaining checks finish in another order than in the passing run, since result lines
    // follow completion and not registration.
    run.finish(completed(check_named(backoff), Failed{}, std::string(backoff_stop_report)));
    run.finish(completed(check_named(stale), Passed{}));
    run.finish(completed(check_named(interval), Passed{}));
    EXPECT_FALSE(run.end(8ms));
    test_support::expect_golden("data/pretty_backoff_failed.txt", terminal.text);
}

// With no results at all the run counts as passed. The filtered count comes from the run state,
// which is why it is set there directly before the run ends.
TEST_F(PrettyReport, AnEmptyRunStillSummarises) {
    PrettyFormatter pretty = formatter();
    RunDriver run(pretty);
    run.state.filtered_out = 3;
    run.start(0);
    EXPECT_TRUE(run.end(0ns));
    EXPECT_EQ(terminal.text,
              "\nrunning 0 tests\n"
              "\ntest result: <fg 2>ok<reset>. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
              "finished in 0.00s\n\n");
}

// In a serial run nothing can come between start and finish, so the label is written at the start
// and the result completes that same line. The comparison between the two steps catches a label
// that is held back.
TEST_F(PrettyReport, SerialRunShowsTheLabelWhileTheCheckRuns) {
    PrettyFormatter pretty = formatter(false);
    RunDriver run(pretty);
    run.start(2);
    ASSERT_FALSE(pretty.check_started(selected(check_named("first"))).has_value());
    EXPECT_EQ(terminal.text, "\nrunning 2 tests\ntest first ... ");
    run.finish(completed(check_named("first"), Passed{}));
    ASSERT_FALSE(pretty.check_started(selected(check_named("second"))).has_value());
    run.finish(completed(check_named("second"), Failed{}));
    EXPECT_EQ(terminal.text,
              "\nrunning 2 tests\ntest first ... <fg 2>ok<reset>\ntest second ... <fg 1>FAILED<reset>\n");
}

// With several checks running, a label written at the start could be followed by another check's
// result. The label therefore waits for its own result, and the timeout notice is a complete line
// that names its check.
TEST_F(PrettyReport, ConcurrentRunWritesLabelsWithResultsInCompletionOrder) {
    PrettyFormatter pretty = formatter(true);
    RunDriver run(pretty);
    run.start(2);
    ASSERT_FALSE(pretty.check_started(selected(check_named("first"))).has_value());
    ASSERT_FALSE(pretty.check_started(selected(check_named("second"))).has_value());
    EXPECT_EQ(terminal.text, "\nrunning 2 tests\n");
    ASSERT_FALSE(pretty.check_timed_out(selected(check_named("first"))).has_value());
    run.finish(completed(check_named("second"), Passed{}));
    run.finish(completed(check_named("first"), Passed{}));
    EXPECT_EQ(terminal.text,
              "\nrunning 2 tests\n"
              "test first has been running for over 60 seconds\n"
              "test second ... <fg 2>ok<reset>\n"
              "test first ... <fg 2>ok<reset>\n");
}

// The message of a failure is left out of the result line and shown later in the failures section,
// whereas an ignore reason follows its word directly. The MB/s part appears when the last
// benchmark figure is not zero. The spread is 2005.5 - 1000 = 1005.5.
TEST_F(PrettyReport, EveryOutcomeHasItsWordAndColour) {
    CheckDescriptor with_reason = check_named("check");
    with_reason.ignore_message = "needs a network";
    struct Case {
        CheckDescriptor descriptor;
        CheckOutcome outcome;
        NameFill fill;
        const char* expected;
    };
    const Case cases[] = {
        {check_named("check"), Passed{}, NameFill::None, "test check ... <fg 2>ok<reset>\n"},
        {check_named("check"), Failed{}, NameFill::None, "test check ... <fg 1>FAILED<reset>\n"},
        {check_named("check"), FailedWithMessage{"test did not panic as expected"}, NameFill::None,
         "test check ... <fg 1>FAILED<reset>\n"},
        {check_named("check"), Ignored{}, NameFill::None, "test check ... <fg 3>ignored<reset>\n"},
        {with_reason, Ignored{}, NameFill::None, "test check ... <fg 3>ignored, needs a network<reset>\n"},
        {check_named("check"), Benchmarked{{1234567.891, 1000, 2005.5, 0, 64}}, NameFill::PadRight,
         "test check     ... <fg 6>bench<reset>:   1,234,567.89 ns/iter (+/- 1,005.50) = 64 MB/s\n"},
        {check_named("check"), TimeLimitExceeded{}, NameFill::None,
         "test check ... <fg 1>FAILED (time limit exceeded)<reset>\n"},
    };
    // The width applies to every case here, yet just the benchmark asks for PadRight. Its
    // five-byte name gets four spaces and the others stay as they are.
    name_width = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(line_for(completed(c.descriptor, c.outcome, {}, std::nullopt, c.fill)), c.expected);
    }
}

// A threshold is reached when the time equals it: 500ms is a warning and 1s is critical for an
// integration check. Colour depends on the exact duration and not on the printed one, so
// 499,999,999ns prints as 0.500s but stays uncoloured. The space before the time lies inside the
// coloured part. Without limits no time is printed, even if one was measured.
TEST_F(PrettyReport, TimesAreColouredByTheThresholdOfTheCheckKind) {
    struct Case {
        const char* what;
        bool with_limits;
        CheckKind kind;
        CheckOutcome outcome;
        std::optional<Nanos> time;
        bool use_color;
        const char* expected;
    };
    const Case cases[] = {
        {"rounded down", true, CheckKind::Integration, Passed{}, 400us, true, "test c ... <fg 2>ok<reset> <0.000s>\n"},
        {"just below warn", true, CheckKind::Integration, Passed{}, 499'999'999ns, true,
         "test c ... <fg 2>ok<reset> <0.500s>\n"},
        {"exactly warn", true, CheckKind::Integration, Passed{}, 500ms, true,
         "test c ... <fg 2>ok<reset><fg 3> <0.500s><reset>\n"},
        {"exactly critical", true, CheckKind::Integration, Failed{}, 1s, true,
         "test c ... <fg 1>FAILED<reset><fg 1> <1.000s><reset>\n"},
        {"unit thresholds", true, CheckKind::Unit, Passed{}, 100ms, true,
         "test c ... <fg 2>ok<reset><fg 1> <0.100s><reset>\n"},
        {"doc thresholds", true, CheckKind::Doc, Passed{}, 1500ms, true,
         "test c ... <fg 2>ok<reset><fg 3> <1.500s><reset>\n"},
        // Unknown ignores the configured limits: 60 s and 120 s.
        {"unknown below warn", true, CheckKind::Unknown, Passed{}, 59s, true, "test c ... <fg 2>ok<reset> <59.000s>\n"},
        {"unknown at warn", true, CheckKind::Unknown, Passed{}, 60s, true,
         "test c ... <fg 2>ok<reset><fg 3> <60.000s><reset>\n"},
        {"time limit exceeded", true, CheckKind::Integration, TimeLimitExceeded{}, 1s, true,
         "test c ... <fg 1>FAILED (time limit exceeded)<reset><fg 1> <1.000s><reset>\n"},
        {"critical without colours", true, CheckKind::Integration, Passed{}, 2s, false, "test c ... ok <2.000s>\n"},
        {"no time reporting", false, CheckKind::Integration, Passed{}, 2s, true, "test c ... <fg 2>ok<reset>\n"},
        {"ignored has no time", true, CheckKind::Integration, Ignored{}, std::nullopt, true,
         "test c ... <fg 3>ignored<reset>\n"},
        {"benchmark has no time", true, CheckKind::Integration, Benchmarked{{5.5, 5, 6, 0, 0}}, std::nullopt, true,
         "test c ... <fg 6>bench<reset>:           5.50 ns/iter (+/- 1.00)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before line_for, which builds a new formatter from it for each case.
        time_limits = c.with_limits ? std::optional(limits()) : std::nullopt;
        EXPECT_EQ(line_for(completed(check_named("c", c.kind), c.outcome, {}, c.time), c.use_color), c.expected);
    }
}

// Covers a passed check without output, one with output and a failed one, so that the successes
// and the failures section appear in the same report.
TEST_F(PrettyReport, ShowOutputListsPassedChecksWithTheirOutput) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.state.show_output = true;
    run.start(3);
    run.finish(completed(check_named("quiet"), Passed{}));
    run.finish(completed(check_named("chatty"), Passed{}, "hello\n"));
    run.finish(completed(check_named("broken"), Failed{}, "bad\n"));
    run.end();
    test_support::expect_golden("data/pretty_show_output.txt", terminal.text);
}

// An ignored check is not a success. The section is still written when output is requested, with
// its heading once for the output blocks and once for the names, both empty.
TEST_F(PrettyReport, ShowOutputWithoutPassedChecksHasAnEmptySuccessesSection) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.state.show_output = true;
    run.start(1);
    run.finish(completed(check_named("skipped"), Ignored{}));
    terminal.text.clear();
    run.end();
    EXPECT_EQ(terminal.text,
              "\nsuccesses:\n\nsuccesses:\n"
              "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in 0.01s\n\n");
}

// The message joins the captured output as a note, so even a check that printed nothing gets a
// block. No line feed is put between the two: output that lacks a final one runs straight into the
// note.
TEST_F(PrettyReport, FailureMessagesAreAppendedToTheOutput) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(2);
    run.finish(completed(check_named("silent"), FailedWithMessage{"test did not panic as expected"}));
    run.finish(completed(check_named("unfinished"), FailedWithMessage{"panicked after reporting success"},
                         "last line without a line feed"));
    terminal.text.clear();
    run.end();
    EXPECT_EQ(terminal.text,
              "\nfailures:\n\n"
              "---- silent stdout ----\nnote: test did not panic as expected\n"
              "---- unfinished stdout ----\nlast line without a line feednote: panicked after reporting success\n"
              "\nfailures:\n    silent\n    unfinished\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// Blocks come in the order a, B, but names sort by byte value: B (0x42), a (0x61), then the name
// starting with 0xC3. That last check printed nothing and so has a name but no block. The passed
// check's output stays hidden because show_output is off.
TEST_F(PrettyReport, NamesAreSortedByteWiseWhileBlocksKeepArrivalOrder) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(4);
    run.finish(completed(check_named("a"), Failed{}, "first\n"));
    run.finish(completed(check_named("\xC3\xA9t\xC3\xA9"), Failed{}));
    // The byte 0xFF is not valid UTF-8. The report shows the three-byte replacement character in
    // its place.
    run.finish(completed(check_named("B"), Failed{}, "second \xFF byte\n"));
    run.finish(completed(check_named("Z"), Passed{}, "not shown\n"));
    terminal.text.clear();
    run.end();
    EXPECT_EQ(terminal.text,
              "\nfailures:\n\n"
              "---- a stdout ----\nfirst\n\n"
              "---- B stdout ----\nsecond \xEF\xBF\xBD byte\n\n"
              "\nfailures:\n    B\n    a\n    \xC3\xA9t\xC3\xA9\n"
              "\ntest result: FAILED. 1 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
    // Index 2 because the failures are kept in arrival order, with the check that printed nothing
    // at index 1.
    EXPECT_EQ(run.state.failures[2].output, "second \xFF byte\n") << "the run state keeps the bytes as they came";
}

// Both checks count as failed in the summary, but each is listed in one section alone. The first
// section has no blocks because its check printed nothing, so its two headings follow each other
// directly.
TEST_F(PrettyReport, TimeLimitFailuresHaveASectionOfTheirOwn) {
    time_limits = limits();
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(2);
    run.finish(completed(check_named("slow"), TimeLimitExceeded{}, "tick\n", 3s));
    run.finish(completed(check_named("wrong"), Failed{}, {}, 1ms));
    terminal.text.clear();
    run.end(3s);
    EXPECT_EQ(terminal.text,
              "\nfailures:\n\nfailures:\n    wrong\n"
              "\nfailures (time limit exceeded):\n\n---- slow stdout ----\ntick\n\n"
              "\nfailures (time limit exceeded):\n    slow\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 3.00s\n\n");
}

// The ordinary failures section is left out when nothing belongs in it, unlike the successes
// section, which is written empty. The run still counts one failure and is reported as failed.
TEST_F(PrettyReport, OnlyTimeLimitFailuresSkipTheFailuresSection) {
    PrettyFormatter pretty = formatter(true, false);
    RunDriver run(pretty);
    run.start(1);
    run.finish(completed(check_named("slow"), TimeLimitExceeded{}));
    terminal.text.clear();
    run.end();
    EXPECT_EQ(terminal.text,
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    slow\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// A listing needs no run: the three discovery calls go straight to the formatter. The singular
// follows the count, so 1 gives "test" and 0 gives "benchmarks".
TEST_F(PrettyReport, ListsWithASummary) {
    PrettyFormatter pretty = formatter();
    ASSERT_FALSE(pretty.discovery_started().has_value());
    ASSERT_FALSE(pretty.check_discovered(check_named(backoff), "test").has_value());
    ASSERT_FALSE(pretty.discovery_finished({1, 0, 0}).has_value());
    EXPECT_EQ(terminal.text, "scheduler_backoff_grows_delay_with_caps: test\n\n1 test, 0 benchmarks\n");
}

// A run that meets every outcome, times at every colour, both sections and the summary.
// Stops at the first error, as the run loop does, and returns it.
IoStatus mixed_run(ReportFormatter& formatter) {
    CheckDescriptor with_reason = check_named("reasoned");
    with_reason.ignore_message = "slow";
    std::vector<CompletedCheck> results;
    results.push_back(completed(check_named("pass"), Passed{}, "out\n", 10ms));
    results.push_back(completed(check_named("warned"), Passed{}, {}, 600ms));
    results.push_back(completed(check_named("fail"), Failed{}, "boom\n", 1s));
    results.push_back(completed(check_named("noted"), FailedWithMessage{"why"}, {}, 2ms));
    results.push_back(completed(check_named("ignored"), Ignored{}));
    results.push_back(completed(with_reason, Ignored{}));
    results.push_back(completed(check_named("bench"), Benchmarked{{1005.5, 1000, 1010, 0, 3}}, {}, std::nullopt,
                                NameFill::PadRight));
    results.push_back(completed(check_named("late"), TimeLimitExceeded{}, "tock\n", 5s));
    testing::Script script;
    script.seed = 7;
    script.show_output = true;
    script.total = 6s;
    // Names every check as timed out, so that the notice is written for each of them. This has to
    // come before the results are moved into the script, which leaves nothing here to read.
    for (const CompletedCheck& result : results) script.timed_out.push_back(result.check.descriptor->name);
    script.results = std::move(results);
    return testing::drive(formatter, script).error;
}

// Both runs write to the same terminal, so the checks after the loop cover serial and concurrent
// output together.
TEST_F(PrettyReport, WithoutColoursNoColourCallIsMade) {
    time_limits = limits();
    for (bool concurrent : {false, true}) {
        PrettyFormatter pretty = formatter(concurrent, false);
        ASSERT_FALSE(mixed_run(pretty).has_value());
    }
    EXPECT_EQ(terminal.color_calls, 0);
    // Looks for the markers and not for a bare angle bracket, because printed times are enclosed
    // in angle brackets as well.
    EXPECT_EQ(terminal.text.find("<fg"), std::string::npos);
    EXPECT_EQ(terminal.text.find("<reset"), std::string::npos);
}

// The helper supplies the output, so it gets a function that builds a formatter on it and not a
// finished formatter. Serial and concurrent runs write labels at different moments, so both are
// tried.
TEST_F(PrettyReport, TheFirstWriteErrorEndsTheOperation) {
    time_limits = limits();
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent ? "concurrent" : "serial");
        testing::expect_each_write_error_ends_the_operation(
            [&](ConsoleOutput output) { return PrettyFormatter(output, time_limits, 6, concurrent); }, mixed_run);
    }
}

// A colour change can fail on its own, apart from the text around it, and that error has to end
// the operation too.
TEST_F(PrettyReport, TheFirstColourErrorEndsTheOperation) {
    time_limits = limits();
    testing::expect_each_colour_error_ends_the_operation(
        [&](ConsoleOutput output) { return PrettyFormatter(output, time_limits, 6, true); }, mixed_run);
}

}  // namespace
}  // namespace brimlet::harness
