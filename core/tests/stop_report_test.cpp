/*
 * Checks the report a fatal stop produces: first the text from format_stop_report alone, then what
 * real stops send to standard error or to a thread's capture buffer. Each process-level test runs
 * a child that stops through stop_and_catch and leaves with exit code 0, and the child's standard
 * error is matched against text built from report_from_here and hint. Each child sets or clears
 * BRIMLET_BACKTRACE before its first stop, so the environment the tests were started in does not
 * decide the result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include <brimlet/thread_identity.hpp>
#include "report_matchers.hpp"

namespace brimlet {
namespace {

using core_tests::begins_with;
using core_tests::reads;

constexpr std::string_view hint =
    "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";

// Counts down to the line of the fatal_stop call in stop_here. Adding or removing a line between
// here and that call, even a comment, makes the expected line number wrong in the tests that use
// it.
constexpr std::uint32_t stop_line = __LINE__ + 3;
// Every stop of the child processes below comes from this one place, column 5.
[[noreturn]] void stop_here(std::string message) {
    fatal_stop(std::move(message));
}

// The report of a stop_here() on thread `name`, thread identifier hidden.
std::string report_from_here(std::string_view name, std::string_view message) {
    // The path is written out here and again in ConcurrentStopsClaimTheHintOnce, so moving or
    // renaming this file means changing both.
    return "\nthread '" + std::string(name) + "' (ID) panicked at core/tests/stop_report_test.cpp:" +
           std::to_string(stop_line) + ":5:\n" + std::string(message) + "\n";
}

// Swallowing the FatalStop lets a child carry on after a stop, so that one process can show a
// first and a later report.
void stop_and_catch(std::string message) {
    try {
        stop_here(std::move(message));
    } catch (const FatalStop&) {
    }
}

// write may take only part of the text, so the loop drops what was accepted and sends the rest. An
// error or a zero count ends it silently, and the parent then sees the missing text as a mismatch.
void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

TEST(FormatStopReport, ExactText) {
    // The identifier 18446744073709551615 is the largest 64-bit value, which a signed conversion
    // would print as -1. An empty message still gets its own line end, so that report closes with
    // two newlines.
    const struct {
        const char* name;
        std::string_view thread;
        std::uint64_t id;
        StopPayload payload;
        SourceLocation where;
        const char* expected;
    } cases[] = {
        {"main thread", "main", 4242, std::string("boom"), {"core/src/thing.cpp", 17, 5},
         "\nthread 'main' (4242) panicked at core/src/thing.cpp:17:5:\nboom\n"},
        {"a message over several lines", "scheduler_backoff_grows_delay_with_caps", 7,
         std::string("assertion `left == right` failed\n  left: 40s\n right: 30s"),
         {"crates/service/tests/scheduler_tests", 17, 5},
         "\nthread 'scheduler_backoff_grows_delay_with_caps' (7) panicked at "
         "crates/service/tests/scheduler_tests:17:5:\nassertion `left == right` failed\n  left: 40s\n right: 30s\n"},
        {"unnamed thread, path without extension", "<unnamed>", 18'446'744'073'709'551'615ULL, std::string("x"),
         {"src/plain", 1, 1}, "\nthread '<unnamed>' (18446744073709551615) panicked at src/plain:1:1:\nx\n"},
        {"a dot in a folder name", "main", 1, std::string("x"), {"dir.v2/file", 3, 9},
         "\nthread 'main' (1) panicked at dir.v2/file:3:9:\nx\n"},
        {"every extension kept", "main", 1, std::string("x"), {"a/b.tar.gz", 3, 9},
         "\nthread 'main' (1) panicked at a/b.tar.gz:3:9:\nx\n"},
        {"an empty message", "main", 1, std::string(), {"a.cpp", 2, 4}, "\nthread 'main' (1) panicked at a.cpp:2:4:\n\n"},
        {"a payload without text", "main", 1, NonTextPayload{"int"}, {"a.cpp", 2, 4},
         "\nthread 'main' (1) panicked at a.cpp:2:4:\nnon-text payload of type `int`\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StopEvent event{c.thread, c.id, c.payload, c.where};
        EXPECT_EQ(format_stop_report(event), c.expected);
    }
}

// The backtrace hint is process state: the first stop to reach the report claims it. Each
// test here therefore runs in a fresh child process ("threadsafe" re-executes the program).
class StopReportDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopReportDeathTest, OnlyTheFirstStopOfTheProcessAddsTheHint) {
    // Longer than the report's buffer, so that it leaves in pieces.
    const std::string long_message(700, 'x');
    // The statement runs in the child and has to end the process itself, as returning from it
    // fails a death test. std::_Exit does so without running destructors or exit handlers, which
    // could add output.
    EXPECT_EXIT(
        {
            ::unsetenv("BRIMLET_BACKTRACE");
            stop_and_catch(long_message);
            stop_and_catch("second");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        reads(report_from_here("main", long_message) + std::string(hint) + report_from_here("main", "second")));
}

TEST_F(StopReportDeathTest, ThreadNamesInTheReport) {
    // Each thread is joined before the next stop, which fixes the order of the reports and makes
    // the unnamed thread the first to stop, hence the one with the hint.
    EXPECT_EXIT(
        {
            ::unsetenv("BRIMLET_BACKTRACE");
            std::thread([] { stop_and_catch("from an unnamed thread"); }).join();
            std::thread([] {
                // At 50 characters this is far longer than the 15 bytes a Linux thread name keeps,
                // so the report matches only if the name is not cut to the system's limit.
                set_current_thread_name("sync_status_policy_only_marks_stale_after_12_hours");
                stop_and_catch("from a named thread");
            }).join();
            stop_and_catch("from the first thread");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        reads(report_from_here("<unnamed>", "from an unnamed thread") + std::string(hint) +
              report_from_here("sync_status_policy_only_marks_stale_after_12_hours", "from a named thread") +
              report_from_here("main", "from the first thread")));
}

// The "buffer:" prefix is written after the stop. A report that went to standard error instead
// would stand before the prefix, with nothing following it.
TEST_F(StopReportDeathTest, WithACaptureTargetTheReportAndHintGoToTheBuffer) {
    EXPECT_EXIT(
        {
            ::unsetenv("BRIMLET_BACKTRACE");
            const auto buffer = std::make_shared<CaptureBuffer>();
            set_capture_target(buffer);
            stop_and_catch("captured");
            set_capture_target(nullptr);
            write_stderr("buffer:" + buffer->contents());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), reads("buffer:" + report_from_here("main", "captured") + std::string(hint)));
}

// Only the beginning is compared, because the frames after "stack backtrace:" differ between
// builds and systems.
TEST_F(StopReportDeathTest, ARequestedBacktraceTakesTheHintsPlace) {
    EXPECT_EXIT(
        {
            ::setenv("BRIMLET_BACKTRACE", "1", 1);
            stop_and_catch("with backtrace");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), begins_with(report_from_here("main", "with backtrace") + "stack backtrace:\n"));
}

// Many threads stopping at once, each into its own buffer: every buffer holds exactly its
// own thread's report, and exactly one of them the hint.
TEST_F(StopReportDeathTest, ConcurrentStopsClaimTheHintOnce) {
    EXPECT_EXIT(
        {
            ::unsetenv("BRIMLET_BACKTRACE");
            constexpr int count = 8;
            std::vector<std::string> outputs(count);
            std::vector<std::uint64_t> ids(count);
            std::vector<std::thread> threads;
            for (int i = 0; i < count; ++i) {
                // i is copied because the loop changes it while threads run. The vectors are
                // shared by reference without a lock: they already have their full size, each
                // thread writes only its own element, and the main thread reads them after
                // joining.
                threads.emplace_back([&, i] {
                    const auto buffer = std::make_shared<CaptureBuffer>();
                    set_capture_target(buffer);
                    set_current_thread_name("check_" + std::to_string(i));
                    // Has to be read on the thread itself, since the main thread builds the
                    // expected report after this one has ended.
                    ids[i] = current_thread_id();
                    stop_and_catch("stop " + std::to_string(i));
                    outputs[i] = buffer->contents();
                    set_capture_target(nullptr);
                });
            }
            for (std::thread& t : threads) t.join();
            int exact = 0;
            int hinted = 0;
            for (int i = 0; i < count; ++i) {
                const std::string message = "stop " + std::to_string(i);
                const StopPayload payload{message};
                const std::string name = "check_" + std::to_string(i);
                // With the real identifier at hand the whole report can be compared exactly, with
                // nothing hidden.
                const std::string report = format_stop_report(
                    StopEvent{name, ids[i], payload, SourceLocation{"core/tests/stop_report_test.cpp", stop_line, 5}});
                if (outputs[i] == report) ++exact;
                // A buffer with a foreign, missing or damaged report raises neither counter, so 7
                // and 1 together account for all 8 threads.
                if (outputs[i] == report + std::string(hint)) ++hinted;
            }
            write_stderr("exact=" + std::to_string(exact) + " hinted=" + std::to_string(hinted));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), reads("exact=7 hinted=1"));
}

}  // namespace
}  // namespace brimlet
