/*
 * Tests a formatter that passes the events of a run on to two others, the console side first and
 * then the copy. Both sides are recording formatters writing into one log, so the order of calls
 * across the two can be compared as a single list. The tests cover that order, the listing events
 * that only the console gets, the error that comes back when either side fails, and whose verdict
 * run_finished returns.
 */
#include "report/tee_formatter.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "test_support/harness/recording_formatter.hpp"
#include "test_support/harness/scripted_run.hpp"

namespace brimlet::harness {
namespace {

// Errors of the two sides differ, so that a test sees whose error came back.
constexpr int console_error = ENOSPC;
constexpr int copy_error = EPIPE;

// One side of the tee: it records each call as "<who> <event>" into a log shared by both
// sides, fails the event named in `fail_at` with its side's error, and returns `passed`
// from run_finished.
std::unique_ptr<testing::RecordingFormatter> side(const std::string& who, std::vector<std::string>& log,
                                                  std::string fail_at = {}, bool passed = true) {
    auto formatter = std::make_unique<testing::RecordingFormatter>(log, who);
    formatter->fail_at = std::move(fail_at);
    // Any name other than "copy" gets the console's error.
    formatter->error = OutputError::from_errno(who == "copy" ? copy_error : console_error);
    formatter->passed = passed;
    return formatter;
}

// The selected check refers to its descriptor by pointer, so the descriptor made here has to
// outlive this call.
SelectedCheck selected(std::string_view name) { return {testing::lasting(testing::descriptor(name))}; }

TEST(TeeFormatter, TheConsoleHearsEachEventFirstAndAloneHearsTheListing) {
    std::vector<std::string> log;
    TeeFormatter tee(side("console", log), side("copy", log));
    RunState state;
    // This count comes back as the 1 in "1/0/0/0", which shows that both sides are given the
    // caller's state.
    state.passed = 1;
    CompletedCheck completed;
    completed.check = selected("alpha");

    EXPECT_EQ(std::nullopt, tee.run_started(2, 7));
    EXPECT_EQ(std::nullopt, tee.check_started(selected("alpha")));
    EXPECT_EQ(std::nullopt, tee.check_timed_out(selected("alpha")));
    EXPECT_EQ(std::nullopt, tee.check_finished(completed, state));
    const Result<bool> finished = tee.run_finished(state);
    ASSERT_TRUE(finished.ok());
    EXPECT_TRUE(finished.value());
    // From here on the copy must stay silent: the five run events above give ten log lines, the
    // three listing events only three more.
    EXPECT_EQ(std::nullopt, tee.discovery_started());
    EXPECT_EQ(std::nullopt, tee.check_discovered(*selected("alpha").descriptor, "test"));
    EXPECT_EQ(std::nullopt, tee.discovery_finished({1, 0, 0}));

    const std::vector<std::string> expected{
        "console run_started 2 seed 7",   "copy run_started 2 seed 7",
        "console check_started alpha",    "copy check_started alpha",
        "console check_timed_out alpha",  "copy check_timed_out alpha",
        "console check_finished alpha passed 1/0/0/0", "copy check_finished alpha passed 1/0/0/0",
        "console run_finished 1/0/0/0",   "copy run_finished 1/0/0/0",
        "console discovery_started",      "console check_discovered alpha test",
        "console discovery_finished 1/0/0",
    };
    EXPECT_EQ(expected, log);
}

// The first error ends the run: one of the console keeps the event from the copy, and
// one of the copy is the run's error as well.
TEST(TeeFormatter, EitherSidesErrorIsTheRunsError) {
    for (const char* who : {"console", "copy"}) {
        // run_finished is not in this list because it returns a Result<bool> instead of an
        // IoStatus; the next test covers its errors.
        for (const char* event : {"run_started", "check_started", "check_timed_out", "check_finished"}) {
            std::vector<std::string> log;
            const bool console_fails = std::string{who} == "console";
            TeeFormatter tee(side("console", log, console_fails ? event : ""),
                             side("copy", log, console_fails ? "" : event));
            CompletedCheck completed;
            completed.check = selected("a");
            const std::string name{event};
            // The last branch takes every name not matched before it, so an event added to the
            // list above needs its own branch, or it would run check_finished.
            IoStatus status = name == "run_started"       ? tee.run_started(1, std::nullopt)
                              : name == "check_started"   ? tee.check_started(selected("a"))
                              : name == "check_timed_out" ? tee.check_timed_out(selected("a"))
                                                          : tee.check_finished(completed, RunState{});
            ASSERT_TRUE(status.has_value()) << who << " " << event;
            EXPECT_EQ(console_fails ? console_error : copy_error, status->code) << who << " " << event;
            // A side logs the event even when it fails it. One entry therefore means the copy was
            // never called, and two mean the console succeeded before the copy failed.
            EXPECT_EQ(console_fails ? 1u : 2u, log.size()) << who << " " << event;
        }
    }
}

TEST(TeeFormatter, TheConsoleDecidesTheOutcomeAndTheCopyCanStillFail) {
    std::vector<std::string> log;
    // The sides disagree: the console reports a failed run and the copy a passed one. The false
    // expected below can only be the console's, and it is a value, not an error.
    TeeFormatter failing_run(side("console", log, "", false),
                             side("copy", log));
    const Result<bool> failed = failing_run.run_finished(RunState{});
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed.value());

    // The console passes here, yet the copy's error must replace that verdict.
    TeeFormatter copy_fails(side("console", log),
                            side("copy", log, "run_finished"));
    const Result<bool> broken = copy_fails.run_finished(RunState{});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(copy_error, broken.error().code);

    // The two tees above wrote into the same log. It is emptied so that the exact comparison below
    // shows the console's entry alone, without a call to the copy.
    log.clear();
    TeeFormatter console_fails(side("console", log, "run_finished"),
                               side("copy", log));
    ASSERT_FALSE(console_fails.run_finished(RunState{}).ok());
    EXPECT_EQ(std::vector<std::string>{"console run_finished 0/0/0/0"}, log);
}

}  // namespace
}  // namespace brimlet::harness
