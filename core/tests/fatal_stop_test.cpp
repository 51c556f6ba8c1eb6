/*
 * Checks what a fatal stop does: it reports an event to the stop hook, then throws a FatalStop
 * that carries the same payload and location. The RecordingHook tests read the events back through
 * reported_stops(), while the StopHook test swaps hooks by hand and must put the original back.
 * The thread identity tests cover the names and ids that those events carry. The last test needs a
 * child process, because a stop during unwinding ends in an abort. Several expectations depend on
 * the exact line and column of a call in the source.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/thread_identity.hpp>
#include "report_matchers.hpp"
#include "test_support/stops.hpp"

namespace brimlet {
namespace {

static_assert(!std::is_base_of_v<std::exception, FatalStop>,
              "a check's own catch (const std::exception&) must not swallow a fatal stop");

// The path as the build records it, relative to the repository. Moving the file means changing
// this and the path spelled out in the death test.
constexpr std::string_view this_file = "core/tests/fatal_stop_test.cpp";

// Records every stop that reaches the hook instead of reporting it.
class RecordingHook : public test_support::SilentStops {};

TEST_F(RecordingHook, FatalStopReportsThenThrowsWithItsLocation) {
    std::uint32_t line = 0;
    try {
        // Gives the line of the call directly below, so nothing may come between the two. The
        // variable is declared outside the try block so that the handler and the later checks can
        // read it.
        line = __LINE__ + 1;
        fatal_stop("broken invariant");
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.message(), "broken invariant");
        EXPECT_EQ(stop.payload(), StopPayload{std::string("broken invariant")});
        // Column 9 is the first character of the call, after eight spaces of indentation;
        // indenting it differently changes the number.
        EXPECT_EQ(stop.location(), (SourceLocation{this_file, line, 9}));
    }
    const auto seen = reported_stops();
    // An assertion that ends the test, since seen[0] must not be read from an empty list.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].thread_name, "main");
    EXPECT_EQ(seen[0].thread_id, current_thread_id());
    EXPECT_EQ(seen[0].payload, StopPayload{std::string("broken invariant")});
    EXPECT_EQ(seen[0].location, (SourceLocation{this_file, line, 9}));
    EXPECT_TRUE(seen[0].can_unwind);
}

TEST_F(RecordingHook, AStopPassesThroughACatchOfStandardExceptions) {
    bool caught_as_std = false;
    bool caught_as_stop = false;
    try {
        try {
            fatal_stop("through");
        } catch (const std::exception&) {
            caught_as_std = true;
        }
    } catch (const FatalStop&) {
        caught_as_stop = true;
    }
    EXPECT_FALSE(caught_as_std);
    EXPECT_TRUE(caught_as_stop);
}

TEST_F(RecordingHook, TheEventNamesTheStoppingThread) {
    std::uint64_t unnamed_id = 0;
    std::uint64_t named_id = 0;
    // Each thread is joined before the next starts, so the unnamed stop is recorded first. Each
    // also catches its own stop, because an exception leaving a std::thread's function terminates
    // the process.
    std::thread([&] {
        unnamed_id = current_thread_id();
        try {
            fatal_stop("unnamed");
        } catch (const FatalStop&) {
        }
    }).join();
    std::thread([&] {
        set_current_thread_name("scheduler_backoff_grows_delay_with_caps");
        named_id = current_thread_id();
        try {
            fatal_stop("named");
        } catch (const FatalStop&) {
        }
    }).join();

    const auto seen = reported_stops();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].thread_name, "<unnamed>");
    EXPECT_EQ(seen[0].thread_id, unnamed_id);
    // Longer than the 15 bytes that Linux keeps, so the whole name shows that the event does not
    // take it from the system.
    EXPECT_EQ(seen[1].thread_name, "scheduler_backoff_grows_delay_with_caps");
    EXPECT_EQ(seen[1].thread_id, named_id);
    // The ids are compared with the main thread's only, not with each other: the first thread has
    // ended, and the system may use its id again.
    EXPECT_NE(unnamed_id, current_thread_id());
    EXPECT_NE(named_id, current_thread_id());
}

TEST_F(RecordingHook, ReportStopReportsWithoutThrowing) {
    // A made-up place, so finding it in the event shows that the caller's location is passed on
    // unchanged.
    const SourceLocation where{"elsewhere.cpp", 3, 14};
    report_stop(NonTextPayload{"std::runtime_error"}, where, true);
    const auto seen = reported_stops();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].payload, StopPayload{NonTextPayload{"std::runtime_error"}});
    EXPECT_EQ(seen[0].location, where);
}

TEST(StopHook, SetStopHookHandsBackThePreviousOne) {
    int first_calls = 0;
    int second_calls = 0;
    // Both hooks refer to local counters, so neither may stay installed when the test returns.
    const StopHook original = set_stop_hook([&](const StopEvent&) { ++first_calls; });
    const StopHook first = set_stop_hook([&](const StopEvent&) { ++second_calls; });
    try {
        fatal_stop("to the second hook");
    } catch (const FatalStop&) {
    }
    // The original goes back before the assertions, which would otherwise leave the second hook
    // installed when they end the test early.
    const StopHook second = set_stop_hook(original);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first_calls, 0);
    EXPECT_EQ(second_calls, 1);
    const StopPayload payload{std::string("direct")};
    // The replaced hook saw nothing of the stop, yet the copy handed back still works: its counter
    // goes from 0 to 1.
    first(StopEvent{"main", 1, payload, {}});
    EXPECT_EQ(first_calls, 1);
}

TEST(ThreadIdentity, TheFirstThread) {
    EXPECT_EQ(current_thread_name(), "main");
#if defined(__linux__)
    // On Linux the first thread's id equals the process id.
    EXPECT_EQ(current_thread_id(), static_cast<std::uint64_t>(::getpid()));
#endif
}

TEST(ThreadIdentity, NamesOfOtherThreads) {
    std::string unnamed;
    std::string named;
    std::string os_name;
    std::thread([&] { unnamed = current_thread_name(); }).join();
    std::thread([&] {
        // The first 15 characters are exactly "scheduler_tests", which is what the system's copy
        // of the name is cut to.
        set_current_thread_name("scheduler_tests_adapts_interval");
        named = current_thread_name();
#if defined(__linux__)
        char buffer[64] = {};
        ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
        os_name = buffer;
#endif
    }).join();
    EXPECT_EQ(unnamed, "<unnamed>");
    EXPECT_EQ(named, "scheduler_tests_adapts_interval");
#if defined(__linux__)
    // The kernel keeps 15 bytes of a name; reports use the whole one.
    EXPECT_EQ(os_name, "scheduler_tests");
#endif
    // Names belong to one thread each: naming the other one left this one alone.
    EXPECT_EQ(current_thread_name(), "main");
}

// Counts on to the fatal_stop call in the destructor: two comment lines, the struct line, the
// destructor line, then the call. A line added in between must raise the 5.
constexpr std::uint32_t second_stop_line = __LINE__ + 5;
// A destructor that stops while the exception thrown past it is still unwinding: the
// second stop has no handler to reach.
struct StopsInDestructor {
    ~StopsInDestructor() noexcept(false) {
        fatal_stop("stopped while unwinding");
    }
};

TEST(FatalStopDeathTest, AStopDuringUnwindingIsReportedAndAborts) {
    // This style runs the test program afresh for the child instead of carrying on from a bare
    // fork, so the child does not depend on the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = "can_unwind=0\nthread 'main' (ID) panicked at core/tests/fatal_stop_test.cpp:" +
                                 std::to_string(second_stop_line) + ":9:\nstopped while unwinding\n";
    // The child must both die by SIGABRT and write exactly the expected text. Reaching _Exit(0)
    // would fail the test, as the stop would then have been survived.
    EXPECT_EXIT(
        {
            // The hook tells whether the runtime itself knew the stop could not be caught,
            // rather than the language terminating on a second exception.
            set_stop_hook([](const StopEvent& event) {
                // Written without a newline: the line break after it in the expected text has to
                // come from the start of the report.
                const std::string note = event.can_unwind ? "can_unwind=1" : "can_unwind=0";
                (void)::write(STDERR_FILENO, note.data(), note.size());
                const std::string report = format_stop_report(event);
                (void)::write(STDERR_FILENO, report.data(), report.size());
            });
            try {
                // Destroyed while "first" is leaving the block, so its destructor stops in the
                // middle of unwinding. The destructor is noexcept(false); an ordinary one would
                // terminate on any escaping exception.
                StopsInDestructor guard;
                throw std::runtime_error("first");
            } catch (...) {
            }
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), core_tests::reads(expected));
}

}  // namespace
}  // namespace brimlet
