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

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;

// Checks that the test releases one at a time: `late` waits until the result of `early`
// has been reported, so their order cannot depend on how the system schedules threads.
std::atomic<bool> early_done{false};

class RecordingFormatter final : public ReportFormatter {
public:
    std::vector<std::string> events;

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override {
        events.push_back("run " + std::to_string(count) + (seed ? " seed " + std::to_string(*seed) : ""));
        return std::nullopt;
    }
    IoStatus check_started(const SelectedCheck& check) override {
        events.push_back("started " + std::string(check.descriptor.name));
        return std::nullopt;
    }
    IoStatus check_timed_out(const SelectedCheck& check) override {
        events.push_back("timeout " + std::string(check.descriptor.name));
        return std::nullopt;
    }
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override {
        static const char* const words[] = {"passed", "failed", "failed-with-message", "ignored", "bench", "timeout"};
        events.push_back("finished " + std::string(completed.check.descriptor.name) + " " +
                         words[completed.outcome.index()] + " after " + std::to_string(state.passed + state.failed));
        outputs.push_back(completed.output);
        if (completed.check.descriptor.name == "b_early") early_done = true;
        return std::nullopt;
    }
    Result<bool> run_finished(const RunState& state) override {
        events.push_back("end " + std::to_string(state.passed) + "/" + std::to_string(state.failed) + "/" +
                         std::to_string(state.ignored) + "/" + std::to_string(state.measured));
        return state.failed == 0;
    }
    IoStatus discovery_started() override { return std::nullopt; }
    IoStatus check_discovered(const CheckDescriptor&, std::string_view) override { return std::nullopt; }
    IoStatus discovery_finished(const DiscoveryCounts&) override { return std::nullopt; }

    std::vector<std::string> outputs;
};

void early() { std::cout << "early output\n"; }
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

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_capture_routing();
        early_done = false;
        previous_hook_ = set_stop_hook([](const StopEvent&) {});
    }
    void TearDown() override { set_stop_hook(std::move(previous_hook_)); }

    Result<bool> run(std::vector<CheckDescriptor> registry, std::uint64_t threads, RunOptions options = {},
                     RunLoopSettings settings = {}) {
        return execute_run(options, registry, formatter, state, [threads] { return threads; }, environment,
                           settings);
    }

    RecordingFormatter formatter;
    RunState state;
    MapEnvironment environment;
    StopHook previous_hook_;
};

TEST_F(RunLoopTest, SerialRunReportsEachCheckBeforeTheNextStarts) {
    const Result<bool> passed = run({check("a_fails", check_fn<fails>), check("b_quick", check_fn<quick>)}, 1);
    ASSERT_TRUE(passed.ok());
    EXPECT_FALSE(passed.value());
    EXPECT_EQ(formatter.events, (std::vector<std::string>{
                                    "run 2",
                                    "started a_fails",
                                    "finished a_fails failed after 0",
                                    "started b_quick",
                                    "finished b_quick passed after 1",
                                    "end 1/1/0/0",
                                }));
}

TEST_F(RunLoopTest, ConcurrentRunReportsInCompletionOrder) {
    const Result<bool> passed = run({check("a_late", check_fn<late>), check("b_early", check_fn<early>)}, 2);
    ASSERT_TRUE(passed.ok());
    EXPECT_TRUE(passed.value());
    EXPECT_EQ(formatter.events, (std::vector<std::string>{
                                    "run 2",
                                    "started a_late",
                                    "started b_early",
                                    "finished b_early passed after 0",
                                    "finished a_late passed after 1",
                                    "end 2/0/0/0",
                                }));
    EXPECT_EQ(formatter.outputs[0], "early output\n");
}

TEST_F(RunLoopTest, SlowCheckGetsOneNoticeOnlyWhenChecksRunAtOnce) {
    RunLoopSettings settings;
    settings.notice_after = 30ms;
    ASSERT_TRUE(run({check("slow", check_fn<slow>), check("quick", check_fn<quick>)}, 2, {}, settings).ok());
    EXPECT_EQ(std::count(formatter.events.begin(), formatter.events.end(), "timeout slow"), 1);
    EXPECT_EQ(std::count(formatter.events.begin(), formatter.events.end(), "timeout quick"), 0);

    formatter.events.clear();
    state = RunState{};
    ASSERT_TRUE(run({check("slow", check_fn<slow>)}, 1, {}, settings).ok());
    EXPECT_EQ(std::count(formatter.events.begin(), formatter.events.end(), "timeout slow"), 0);
}

TEST_F(RunLoopTest, FailFastStartsNothingAfterTheFirstFailure) {
    RunOptions options;
    options.fail_fast = true;
    const Result<bool> passed =
        run({check("a_fails", check_fn<fails>), check("b_quick", check_fn<quick>), check("c_bench", bench_fn<bench>)},
            1, options);
    ASSERT_TRUE(passed.ok());
    EXPECT_EQ(formatter.events, (std::vector<std::string>{
                                    "run 3",
                                    "started a_fails",
                                    "finished a_fails failed after 0",
                                    "end 0/1/0/0",
                                }));
}

TEST_F(RunLoopTest, BenchmarksRunAfterTheChecksOnTheCallingThread) {
    RunOptions options;
    options.run_benchmarks = true;
    options.run_checks = false;
    ASSERT_TRUE(run({check("a_bench", bench_fn<bench>), check("b_quick", check_fn<quick>)}, 4, options).ok());
    EXPECT_EQ(formatter.events, (std::vector<std::string>{
                                    "run 2",
                                    "started b_quick",
                                    "finished b_quick ignored after 0",
                                    "started a_bench",
                                    "finished a_bench bench after 0",
                                    "end 0/0/1/1",
                                }));
}

int refuse_for_limit(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
int refuse_otherwise(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EPERM; }

TEST_F(RunLoopTest, ThreadLimitRunsTheCheckOnTheCallingThread) {
    RunLoopSettings settings;
    settings.create = &refuse_for_limit;
    ASSERT_TRUE(run({check("named", check_fn<names_itself>), check("quick", check_fn<quick>)}, 2, {}, settings).ok());
    EXPECT_EQ(formatter.events.back(), "end 2/0/0/0");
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
