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
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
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
void tells_its_stack_size() { std::cout << this_thread_stack_size() << ' ' << this_thread_stack_room(); }

// The check functions running at the moment, and the most seen at once.
std::atomic<int> running_now{0};
std::atomic<int> most_running{0};
void counts_itself() {
    const int now = ++running_now;
    int seen = most_running.load();
    while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(1ms);
    --running_now;
    std::cout << current_thread_name() << ' ' << this_thread_stack_size() << ' ' << this_thread_stack_room();
}

// A check that leaves a thread behind holding its capture buffer and tally, which
// prints and fails an expectation only while the next check runs.
std::atomic<bool> next_check_runs{false};
std::atomic<bool> late_writes_done{false};
void leaves_a_late_writer() {
    spawn_captured([] {
        while (!next_check_runs) std::this_thread::sleep_for(1ms);
        std::cout << "late output of the earlier check\n";
        expectation_tally()->failed += 1;
        late_writes_done = true;
    }).detach();
}
void runs_beside_a_late_writer() {
    next_check_runs = true;
    while (!late_writes_done) std::this_thread::sleep_for(1ms);
    std::cout << "own output\n";
}
void bench(Bencher& bencher) {
    bencher.iter([] { return 1 + 1; });
}

// Checks whose thread stops, then end in their own ways.
void a_thread_stops() { spawn_captured([] { fatal_stop("the thread stopped"); }).join(); }
void thread_stops_and_check_passes() { a_thread_stops(); }
void thread_stops_and_check_stops() {
    a_thread_stops();
    fatal_stop("the check stopped");
}
CheckResult thread_stops_and_check_returns_a_failure() {
    a_thread_stops();
    return CheckResult::failure("the check failed");
}
void thread_stops_and_check_skips() {
    a_thread_stops();
    skip("not today");
}
void thread_stops_and_bench_iterates(Bencher& bencher) {
    a_thread_stops();
    bench(bencher);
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

// A stop of a thread the check started fails a check that would pass, skip itself, or
// stop as it should; the check's own failure wins, being what its function reported.
TEST_F(RunLoopTest, AThreadStopFailsTheCheckUnlessItFailedOfItsOwn) {
    std::map<std::string, std::string> ended;
    formatter.on_finished = [&](const CompletedCheck& completed) {
        const auto* failed = std::get_if<FailedWithMessage>(&completed.outcome);
        ended[std::string(completed.check.descriptor->name)] =
            testing::outcome_word(completed.outcome) + (failed != nullptr ? ": " + failed->text : "");
    };
    CheckDescriptor should_stop = check("e_should_stop", check_fn<thread_stops_and_check_stops>);
    should_stop.should_panic = ShouldPanic::yes();
    RunOptions options;
    options.run_benchmarks = true;
    options.run_checks = true;
    ASSERT_TRUE(run({check("a_passes", check_fn<thread_stops_and_check_passes>),
                     check("b_stops", check_fn<thread_stops_and_check_stops>),
                     check("c_returns_a_failure", check_fn<thread_stops_and_check_returns_a_failure>),
                     check("d_skips", check_fn<thread_stops_and_check_skips>), should_stop,
                     check("f_bench", bench_fn<thread_stops_and_bench_iterates>)},
                    2, options)
                    .ok());
    const std::string message = "failed-with-message: a thread of the check stopped: the thread stopped";
    EXPECT_EQ(ended, (std::map<std::string, std::string>{
                         {"a_passes", message},
                         {"b_stops", "failed"},
                         {"c_returns_a_failure", "failed"},
                         {"d_skips", message},
                         {"e_should_stop", message},
                         {"f_bench", message},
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

// The stack a check thread gets is at least the size asked for, with that much room for
// the check's own frames beneath what the threads library keeps at its top, and not the
// library's default; also on the threads started ahead of the later checks.
void expect_stack_of(const std::string& output, std::size_t size) {
    std::size_t total = 0, room = 0;
    ASSERT_EQ(std::sscanf(output.c_str(), "%zu %zu", &total, &room), 2) << output;
    EXPECT_GE(room, size - 4096) << "the check's frames have the size asked for";
    EXPECT_GE(total, size);
    // The reserve for the TLS is a few pages, under ThreadSanitizer (whose runtime keeps
    // its thread state there) about 800 KiB; the library's default stack is 8 MiB.
    EXPECT_LE(total, size + 2 * 1024 * 1024) << "the size asked for, not another";
}

TEST_F(RunLoopTest, CheckThreadsGetTheStackSizeOfTheSettings) {
    for (const std::size_t size : {default_stack_size, std::size_t{3} * 1024 * 1024}) {
        for (const std::uint64_t threads : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, " << threads << " at once");
            RunLoopSettings settings;
            settings.stack_size = size;
            formatter.clear();
            std::vector<CheckDescriptor> registry;
            for (const std::string_view name : {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}) {
                registry.push_back(check(name, check_fn<tells_its_stack_size>));
            }
            ASSERT_TRUE(run(registry, threads, {}, settings).ok());
            ASSERT_EQ(formatter.outputs.size(), registry.size());
            for (const std::string& output : formatter.outputs) expect_stack_of(output, size);
        }
    }
}

// Threads started ahead by the threads of ending checks: every check still on a thread
// named after it, never more check functions at once than the concurrency, and a
// serial run one check at a time.
TEST_F(RunLoopTest, ThreadsStartedAheadKeepNamesAndConcurrency) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("check_" + std::to_string(100 + i));
    std::vector<CheckDescriptor> registry;
    for (const std::string& name : names) registry.push_back(check(name, check_fn<counts_itself>));
    for (const std::uint64_t threads : {1, 3, 8}) {
        SCOPED_TRACE(::testing::Message() << threads << " at once");
        formatter.clear();
        state = RunState{};
        running_now = 0;
        most_running = 0;
        ASSERT_TRUE(run(registry, threads).ok());
        EXPECT_LE(most_running.load(), static_cast<int>(threads));
        ASSERT_EQ(formatter.outputs.size(), names.size());
        std::vector<std::string> seen;
        for (const std::string& output : formatter.outputs) {
            const std::size_t space = output.find(' ');
            ASSERT_NE(space, std::string::npos) << output;
            seen.push_back(output.substr(0, space));
            expect_stack_of(output.substr(space + 1), default_stack_size);
        }
        if (threads == 1) {
            EXPECT_EQ(seen, names) << "one after another, in order";
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, names) << "each on a thread named after it";
    }
}

// Which threads start check threads: the run loop's own, or the threads of ending checks.
std::atomic<int> started_by_loop{0};
std::atomic<int> started_elsewhere{0};
std::thread::id loop_thread;
int counting_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    ++(std::this_thread::get_id() == loop_thread ? started_by_loop : started_elsewhere);
    return pthread_create(thread, attributes, start, argument);
}
void takes_a_while() { std::this_thread::sleep_for(1ms); }

// Threads are started ahead only after quick checks: after a check that took a while the
// run loop's thread starts the next check's thread itself, so that it is placed on a
// processor that is free rather than waiting on one that busy checks keep busy.
TEST_F(RunLoopTest, AfterChecksThatTakeAWhileNoThreadIsStartedAhead) {
    RunLoopSettings settings;
    settings.create = &counting_create;
    loop_thread = std::this_thread::get_id();
    started_by_loop = 0;
    started_elsewhere = 0;
    std::vector<std::string> names;  // the descriptors view them
    for (int i = 0; i < 40; ++i) names.push_back("check_" + std::to_string(100 + i));
    std::vector<CheckDescriptor> registry;
    for (const std::string& name : names) registry.push_back(check(name, check_fn<takes_a_while>));
    ASSERT_TRUE(run(registry, 4, {}, settings).ok());
    EXPECT_EQ(state.passed, 40u);
    EXPECT_EQ(started_by_loop.load(), 40);
    EXPECT_EQ(started_elsewhere.load(), 0);
}

// A check's capture buffer and tally are reused by later checks only while nothing else
// holds them: a thread left behind by one check writes and fails into its own check's.
TEST_F(RunLoopTest, ALateWriterOfAnEarlierCheckReachesNoLaterCheck) {
    next_check_runs = false;
    late_writes_done = false;
    ASSERT_TRUE(run({check("a_leaves", check_fn<leaves_a_late_writer>), check("b_runs", check_fn<runs_beside_a_late_writer>)}, 1)
                    .ok());
    ASSERT_EQ(formatter.outputs.size(), 2u);
    EXPECT_EQ(formatter.outputs[1], "own output\n");
    EXPECT_EQ(formatter.journal().back(), "run_finished 2/0/0/0");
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
    const std::string block = "---- stack stdout ----\n";
    const std::size_t at = out.text.find(block);
    ASSERT_NE(at, std::string::npos) << out.text;
    expect_stack_of(out.text.substr(at + block.size()), 3145728);
}

TEST_F(RunLoopTest, CheckThreadsCarryTheCheckName) {
    ASSERT_TRUE(run({check("a_name_of_its_own", check_fn<names_itself>)}, 1).ok());
    EXPECT_EQ(formatter.outputs[0], "a_name_of_its_own");
}

}  // namespace
}  // namespace brimlet::harness
