// The run loop through a formatter that records every call, with checks whose timing
// the test controls.
#include "run/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/thread_identity.hpp>
#include <brimlet/bench.hpp>
#include "run/entry.hpp"
#include "test_support/harness/recording_formatter.hpp"
#include "test_support/stops.hpp"
#include "this_thread_stack.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;

// Checks that the test releases one at a time: `late` waits until the result of `early`
// has been reported, so their order cannot depend on how the system schedules threads.
std::atomic<bool> early_done{false};

void early() { std::cout << "early output\n"; }
void late() {
    while (!early_done) std::this_thread::sleep_for(1ms);
}
void quick() {}
void slow() { std::this_thread::sleep_for(150ms); }
void fails() { fatal_stop("it broke"); }
void names_itself() { std::cout << current_thread_name(); }
void tells_its_stack_size() { std::cout << this_thread_stack_size(); }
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
        formatter.on_finished = [](const CompletedCheck& completed) {
            if (completed.check.descriptor->name == "b_early") early_done = true;
        };
        SilentStops::SetUp();
    }

    Result<bool> run(std::vector<CheckDescriptor> registry, std::uint64_t threads, RunOptions options = {},
                     RunLoopSettings settings = {}) {
        return execute_run(options, registry, formatter, state, [threads] { return threads; }, settings);
    }

    testing::RecordingFormatter formatter;
    RunState state;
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

// A check's time is taken only when a report needs it: time limits give exec_time (which
// the other reports show) and elapsed from one measurement; measuring every check gives
// elapsed alone, benchmarks included; neither reads the clock for any check.
TEST_F(RunLoopTest, ChecksAreTimedOnlyWhenAReportShowsTheTime) {
    struct Case {
        bool time_limits;
        bool measure_every_check;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << "time limits " << c.time_limits << ", every check " << c.measure_every_check);
        formatter.clear();
        state = RunState{};
        RunOptions options;
        options.run_benchmarks = true;
        if (c.time_limits) options.time_limits = TimeLimits{};
        RunLoopSettings settings;
        settings.measure_every_check = c.measure_every_check;
        CheckDescriptor ignored = check("c_ignored", check_fn<quick>);
        ignored.ignore = true;
        ASSERT_TRUE(run({check("a_bench", bench_fn<bench>), check("b_slow", check_fn<slow>), ignored}, 2, options,
                        settings)
                        .ok());
        ASSERT_EQ(formatter.times.size(), 3u);
        const auto& [slow_exec, slow_elapsed] = formatter.times["b_slow"];
        EXPECT_EQ(slow_exec.has_value(), c.time_limits);
        ASSERT_EQ(slow_elapsed.has_value(), c.time_limits || c.measure_every_check);
        if (slow_elapsed) {
            EXPECT_GE(*slow_elapsed, 150ms);
        }
        if (slow_exec) {
            EXPECT_EQ(*slow_exec, *slow_elapsed) << "one measurement";
        }
        const auto& [bench_exec, bench_elapsed] = formatter.times["a_bench"];
        EXPECT_FALSE(bench_exec);
        EXPECT_EQ(bench_elapsed.has_value(), c.measure_every_check);
        EXPECT_EQ(formatter.times["c_ignored"], (std::pair<std::optional<Nanos>, std::optional<Nanos>>{}));
    }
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

TEST_F(RunLoopTest, CheckThreadsGetTheStackSizeOfTheSettings) {
    for (const std::size_t size : {default_stack_size, std::size_t{3} * 1024 * 1024}) {
        RunLoopSettings settings;
        settings.stack_size = size;
        formatter.clear();
        ASSERT_TRUE(run({check("stack", check_fn<tells_its_stack_size>)}, 1, {}, settings).ok());
        EXPECT_EQ(formatter.outputs.at(0), std::to_string(size));
    }
}

TEST(StackSizeSetting, ReadsADecimalByteCountElseTheDefault) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"4194304", 4194304},
        {"+65536", 65536},
        {"0", 0},
        {"", default_stack_size},
        {"+", default_stack_size},
        {"-1", default_stack_size},
        {" 65536", default_stack_size},
        {"64k", default_stack_size},
        {"18446744073709551616", default_stack_size},
    };
    for (const auto& [value, expected] : cases) {
        MapEnvironment environment;
        environment.set("BRIMLET_TEST_STACK_SIZE", value);
        EXPECT_EQ(read_stack_size(environment), expected) << value;
    }
    EXPECT_EQ(read_stack_size(MapEnvironment{}), default_stack_size);
}

// The entry, not the run loop, reads the setting, from the environment it is given.
TEST(StackSizeSetting, ReachesTheCheckThreadsFromTheEntry) {
    MapEnvironment environment;
    environment.set("BRIMLET_TEST_STACK_SIZE", "3145728");
    StringSink out;
    EntrySettings settings;
    settings.environment = &environment;
    settings.out = &out;
    const std::vector<std::string> arguments{"run_tests", "--show-output", "--test-threads=1"};
    const CheckDescriptor registry[] = {check("stack", check_fn<tells_its_stack_size>)};
    EXPECT_EQ(run_harness(arguments, registry, settings), 0);
    EXPECT_NE(out.text.find("\n3145728\n"), std::string::npos) << out.text;
}

TEST_F(RunLoopTest, CheckThreadsCarryTheCheckName) {
    ASSERT_TRUE(run({check("a_name_of_its_own", check_fn<names_itself>)}, 1).ok());
    EXPECT_EQ(formatter.outputs[0], "a_name_of_its_own");
}

}  // namespace
}  // namespace brimlet::harness
