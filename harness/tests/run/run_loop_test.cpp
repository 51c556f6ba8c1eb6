// The run loop through a formatter that records every call, with checks whose timing
// the test controls.
#include "run/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/thread_identity.hpp>
#include <brimlet/bench.hpp>
#include "test_support/harness/recording_formatter.hpp"
#include "test_support/stops.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;

// Checks that the test releases one at a time: `late` waits until `early` has finished.
std::atomic<bool> early_done{false};

void early() {
    std::cout << "early output\n";
    early_done = true;
}
void late() {
    while (!early_done) std::this_thread::sleep_for(1ms);
}
void quick() {}
void slow() { std::this_thread::sleep_for(150ms); }
void fails() { fatal_stop("it broke"); }
void names_itself() { std::cout << current_thread_name(); }
void bench(Bencher& bencher) {
    bencher.iter([] { return 1 + 1; });
}

CheckDescriptor check(std::string_view name, CheckFunction function) {
    CheckDescriptor d;
    d.name = name;
    d.function = function;
    return d;
}

class RunLoopTest : public test_support::SilentStops {
protected:
    void SetUp() override {
        install_capture_routing();
        early_done = false;
        SilentStops::SetUp();
    }

    Result<bool> run(std::vector<CheckDescriptor> registry, std::uint64_t threads, RunOptions options = {},
                     RunLoopSettings settings = {}) {
        return execute_run(options, registry, formatter, state, [threads] { return threads; }, environment,
                           settings);
    }

    testing::RecordingFormatter formatter;
    RunState state;
    MapEnvironment environment;
};

TEST_F(RunLoopTest, SerialRunReportsEachCheckBeforeTheNextStarts) {
    const Result<bool> passed = run({check("a_fails", check_fn<fails>), check("b_quick", check_fn<quick>)}, 1);
    ASSERT_TRUE(passed.ok());
    EXPECT_FALSE(passed.value());
    EXPECT_EQ(formatter.journal(), (std::vector<std::string>{
                                    "run_started 2",
                                    "check_started a_fails",
                                    "check_finished a_fails failed 0/0/0/0",
                                    "check_started b_quick",
                                    "check_finished b_quick passed 0/1/0/0",
                                    "run_finished 1/1/0/0",
                                }));
}

TEST_F(RunLoopTest, ConcurrentRunReportsInCompletionOrder) {
    const Result<bool> passed = run({check("a_late", check_fn<late>), check("b_early", check_fn<early>)}, 2);
    ASSERT_TRUE(passed.ok());
    EXPECT_TRUE(passed.value());
    EXPECT_EQ(formatter.journal(), (std::vector<std::string>{
                                    "run_started 2",
                                    "check_started a_late",
                                    "check_started b_early",
                                    "check_finished b_early passed 0/0/0/0",
                                    "check_finished a_late passed 1/0/0/0",
                                    "run_finished 2/0/0/0",
                                }));
    EXPECT_EQ(formatter.outputs[0], "early output\n");
}

TEST_F(RunLoopTest, SlowCheckGetsOneNoticeOnlyWhenChecksRunAtOnce) {
    RunLoopSettings settings;
    settings.notice_after = 30ms;
    ASSERT_TRUE(run({check("slow", check_fn<slow>), check("quick", check_fn<quick>)}, 2, {}, settings).ok());
    EXPECT_EQ(std::count(formatter.journal().begin(), formatter.journal().end(), "check_timed_out slow"), 1);
    EXPECT_EQ(std::count(formatter.journal().begin(), formatter.journal().end(), "check_timed_out quick"), 0);

    formatter.clear();
    state = RunState{};
    ASSERT_TRUE(run({check("slow", check_fn<slow>)}, 1, {}, settings).ok());
    EXPECT_EQ(std::count(formatter.journal().begin(), formatter.journal().end(), "check_timed_out slow"), 0);
}

TEST_F(RunLoopTest, FailFastStartsNothingAfterTheFirstFailure) {
    RunOptions options;
    options.fail_fast = true;
    const Result<bool> passed =
        run({check("a_fails", check_fn<fails>), check("b_quick", check_fn<quick>), check("c_bench", bench_fn<bench>)},
            1, options);
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(formatter.journal(), (std::vector<std::string>{
                                    "run_started 3",
                                    "check_started a_fails",
                                    "check_finished a_fails failed 0/0/0/0",
                                    "run_finished 0/1/0/0",
                                }));
}

TEST_F(RunLoopTest, BenchmarksRunAfterTheChecksOnTheCallingThread) {
    RunOptions options;
    options.run_benchmarks = true;
    options.run_checks = false;
    ASSERT_TRUE(run({check("a_bench", bench_fn<bench>), check("b_quick", check_fn<quick>)}, 4, options).ok());
    EXPECT_EQ(formatter.journal(), (std::vector<std::string>{
                                    "run_started 2",
                                    "check_started b_quick",
                                    "check_finished b_quick ignored 0/0/0/0",
                                    "check_started a_bench",
                                    "check_finished a_bench bench 0/0/1/0",
                                    "run_finished 0/0/1/1",
                                }));
}

int refuse_for_limit(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
int refuse_otherwise(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EPERM; }

TEST_F(RunLoopTest, ThreadLimitRunsTheCheckOnTheCallingThread) {
    RunLoopSettings settings;
    settings.create = &refuse_for_limit;
    ASSERT_TRUE(run({check("named", check_fn<names_itself>), check("quick", check_fn<quick>)}, 2, {}, settings).ok());
    EXPECT_EQ(formatter.journal().back(), "run_finished 2/0/0/0");
    // It ran on this thread, which keeps its own name.
    EXPECT_EQ(formatter.outputs[0], std::string(current_thread_name()));
}

TEST_F(RunLoopTest, AnyOtherRefusalIsAFatalStop) {
    RunLoopSettings settings;
    settings.create = &refuse_otherwise;
    try {
        run({check("quick", check_fn<quick>)}, 2, {}, settings);
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        EXPECT_EQ(stop.message(), "failed to spawn thread to run test: Operation not permitted");
    }
}

TEST_F(RunLoopTest, CheckThreadsCarryTheCheckName) {
    ASSERT_TRUE(run({check("a_name_of_its_own", check_fn<names_itself>)}, 1).ok());
    EXPECT_EQ(formatter.outputs[0], "a_name_of_its_own");
}

}  // namespace
}  // namespace brimlet::harness
