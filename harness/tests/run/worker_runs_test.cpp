// The reporter's bookkeeping of checks in worker processes, driven as a platform's
// launcher drives it: commands gathered, results and last words handed in, deaths
// settled. Which check is blamed for a death, which run again and in what order, and
// that each check is handed to the run loop once.
#include "run/worker_runs.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/worker.hpp"
#include "test_support/harness/scripted_run.hpp"

namespace brimlet::harness {
namespace {

Cause signal(std::uint32_t number) { return {Cause::Kind::Signal, number}; }

// Last words as a handler writes them, through a write that only appends.
std::string* words_target = nullptr;
bool append_words(const void* data, std::size_t size) noexcept {
    words_target->append(static_cast<const char*>(data), size);
    return true;
}
std::string last_words(std::uint64_t tag, Ending ending, std::string_view detail, std::string_view output) {
    std::string bytes;
    words_target = &bytes;
    EXPECT_TRUE(write_last_words(&append_words, tag, ending, {}, detail, output));
    words_target = nullptr;
    return bytes;
}

// A platform without processes: a worker "starts" by counting, and what would be sent
// or written on standard error is kept.
class RecordingRuns final : public WorkerRuns {
public:
    RecordingRuns(const LaunchContext& context, std::span<const CheckDescriptor> registry)
        : WorkerRuns(context, registry) {}

    std::optional<CompletedCheck> next(std::optional<std::chrono::steady_clock::time_point>) override {
        if (!has_ready()) return std::nullopt;
        return take_ready();
    }

    // The ids of the commands gathered since the last look.
    std::vector<std::uint64_t> sent() {
        std::vector<std::uint64_t> ids;
        for (std::size_t at = 0; at + sizeof(Command) <= outbox().size(); at += sizeof(Command)) {
            Command command{};
            std::memcpy(&command, outbox().data() + at, sizeof command);
            ids.push_back(command.id);
        }
        outbox().clear();
        return ids;
    }

    void deliver(const SelectedCheck& check, std::uint64_t id, CheckOutcome outcome) {
        CompletedCheck completed{id, check, std::move(outcome), std::nullopt, {}};
        std::string framed;
        frame_completed(completed, framed);
        // In two pieces, as reads of a pipe may give it.
        take_results(std::string_view(framed).substr(0, 5));
        take_results(std::string_view(framed).substr(5));
    }

    // A thread of check `id` stops after the check's result went out.
    void stops_late(std::uint64_t id, std::string_view message) {
        std::string framed;
        frame_late_stop({id, std::string(message)}, framed);
        take_results(framed);
    }

    // The worker dies, having said `words` (none when empty), with `end`.
    void dies(std::optional<std::uint64_t> tag, Ending ending, const ProcessEnd& end, std::string_view output = {}) {
        if (tag) take_words(last_words(*tag, ending, {}, output));
        running_ = false;
        const LastWords words = worker_gone();
        settle_death(words, end);
    }

    int workers_started = 0;
    std::string standard_error;
    std::size_t command_room = SIZE_MAX;
    bool ahead = false;

private:
    std::size_t most_commands_unfinished() const override { return command_room; }
    bool sends_ahead() const override { return ahead; }
    bool worker_running() const override { return running_; }
    bool start_worker() override {
        ++workers_started;
        running_ = true;
        return true;
    }
    void write_to_standard_error(std::string_view text) override { standard_error += text; }

    bool running_ = false;
};

LaunchContext context_with(const RunOptions* options, RunMarks* marks) {
    LaunchContext context{options, nullptr, 0};
    context.marks = marks;
    return context;
}

class WorkerRunsTest : public ::testing::Test {
protected:
    WorkerRunsTest()
        : registry_{testing::descriptor("a"), testing::descriptor("b"), testing::descriptor("c"),
                    testing::descriptor("d")},
          runs_(context_with(&options_, &marks_), registry_) {
        for (const CheckDescriptor& descriptor : registry_) checks_.push_back(SelectedCheck{&descriptor});
    }

    void launch_all() {
        for (std::uint64_t id = 0; id < checks_.size(); ++id) runs_.launch(id, checks_[id]);
    }

    // What the run loop gets now: names and their failure messages ("" when passed).
    std::vector<std::pair<std::string, std::string>> reported() {
        std::vector<std::pair<std::string, std::string>> results;
        while (auto completed = runs_.next(std::nullopt)) {
            const auto* failed = std::get_if<FailedWithMessage>(&completed->outcome);
            results.emplace_back(std::string(completed->check.descriptor->name), failed ? failed->text : "");
            outputs_.push_back(completed->output);
        }
        return results;
    }

    using Reported = std::vector<std::pair<std::string, std::string>>;

    RunOptions options_;
    RunMarks marks_;
    std::vector<CheckDescriptor> registry_;
    std::vector<SelectedCheck> checks_;
    RecordingRuns runs_;
    std::vector<std::string> outputs_;
};

TEST_F(WorkerRunsTest, TheNamedCulpritFailsAndTheChecksBesideItRunAgainInLaunchOrder) {
    launch_all();
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(reported(), (Reported{{"b", ""}}));

    runs_.dies(2 + 1, Ending::Exit, {{}, 3}, "printed before\n");
    EXPECT_EQ(reported(), (Reported{{"c", "the check called exit(3)"}}));
    EXPECT_EQ(outputs_.back(), "printed before\n");
    EXPECT_EQ(runs_.workers_started, 2);
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0, 3}));
    runs_.deliver(checks_[3], 3, Passed{});
    runs_.deliver(checks_[0], 0, Passed{});
    EXPECT_EQ(reported(), (Reported{{"d", ""}, {"a", ""}}));
    EXPECT_EQ(runs_.standard_error, "");
}

// A death that no handler named, with several checks running: they run again one at a
// time, and the one that ends a worker alone is the culprit.
TEST_F(WorkerRunsTest, AnUnnamedDeathRunsTheSuspectsOneAtATime) {
    launch_all();
    EXPECT_EQ(runs_.sent().size(), 4u);
    runs_.deliver(checks_[0], 0, Passed{});
    runs_.dies(std::nullopt, Ending::Signal, {{}, 0});
    EXPECT_EQ(reported(), (Reported{{"a", ""}}));
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{1}));
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{2}));
    runs_.dies(std::nullopt, Ending::Signal, {{}, 0});
    EXPECT_EQ(reported(), (Reported{{"b", ""}, {"c", "the check ended the process with exit status 0"}}));
    // The last suspect left runs alone, and after it nothing is held back.
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{3}));
}

// A death that no handler named is no check's until one ends a worker alone: when every
// check it ran has passed alone, the death is named on standard error, and the run fails.
TEST_F(WorkerRunsTest, ADeathNoCheckBringsAboutAloneIsNamedAsNoChecks) {
    runs_.launch(0, checks_[0]);
    runs_.launch(1, checks_[1]);
    EXPECT_EQ(runs_.sent().size(), 2u);
    runs_.dies(std::nullopt, Ending::Signal, {signal(15), 0});
    EXPECT_EQ(reported(), Reported{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0}));
    runs_.deliver(checks_[0], 0, Passed{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(runs_.standard_error, "");
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(reported(), (Reported{{"a", ""}, {"b", ""}}));
    EXPECT_EQ(runs_.standard_error,
              "error: the worker process ended by signal 15 (SIGTERM) while `a` and `b` ran; each passed when run alone\n");
    EXPECT_TRUE(marks_.failed_outside_report);

    // A death while nothing runs is named at once.
    runs_.standard_error.clear();
    runs_.dies(std::nullopt, Ending::Signal, {{}, 3});
    EXPECT_EQ(runs_.standard_error, "error: the worker process ended with exit status 3 while no check ran\n");
}

// Where the platform's write of commands may wait, no more checks go out than its pipe
// holds commands, and each result makes room for one more.
TEST_F(WorkerRunsTest, NoMoreChecksAreSentThanThePipeHolds) {
    runs_.command_room = 2;
    launch_all();
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0, 1}));
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{2}));
    runs_.dies(std::nullopt, Ending::Signal, {signal(15), 0});
    // Both run again one at a time, and the last check waits for them.
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0}));
}

// With a worker that holds back what comes ahead, the checks after those launched go out
// at once, as many as run at once, so that the worker starts the next itself; a result
// is handed out only once the run loop has launched its check.
TEST_F(WorkerRunsTest, ChecksGoAheadOfTheirLaunchAndTheirResultsWaitForIt) {
    runs_.ahead = true;
    runs_.plan(checks_, 2);
    runs_.launch(0, checks_[0]);
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0, 1, 2}));
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(reported(), Reported{});
    runs_.launch(1, checks_[1]);
    EXPECT_EQ(reported(), (Reported{{"b", ""}}));
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{3}));
    runs_.deliver(checks_[0], 0, Passed{});
    runs_.launch(2, checks_[2]);
    runs_.launch(3, checks_[3]);
    EXPECT_EQ(runs_.sent(), std::vector<std::uint64_t>{});
    runs_.deliver(checks_[3], 3, Passed{});
    runs_.deliver(checks_[2], 2, Passed{});
    EXPECT_EQ(reported(), (Reported{{"a", ""}, {"d", ""}, {"c", ""}}));
}

// A silent death while checks ran ahead of their launch: those go back to the plan, and
// are suspects with the launched ones; each runs alone once launched, and the death is
// named only when all have. A result that came ahead is kept, not run again.
TEST_F(WorkerRunsTest, ChecksSentAheadOfASilentDeathRunAloneOnceLaunched) {
    runs_.ahead = true;
    runs_.plan(checks_, 2);
    runs_.launch(0, checks_[0]);
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0, 1, 2}));
    // The result of c makes room for d, sent ahead too.
    runs_.deliver(checks_[2], 2, Passed{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{3}));
    runs_.dies(std::nullopt, Ending::Signal, {signal(15), 0});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{0}));
    runs_.deliver(checks_[0], 0, Passed{});
    EXPECT_EQ(runs_.sent(), std::vector<std::uint64_t>{});
    runs_.launch(1, checks_[1]);
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{1}));
    runs_.deliver(checks_[1], 1, Passed{});
    runs_.launch(2, checks_[2]);
    runs_.launch(3, checks_[3]);
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(runs_.standard_error, "");
    runs_.deliver(checks_[3], 3, Passed{});
    EXPECT_EQ(runs_.standard_error,
              "error: the worker process ended by signal 15 (SIGTERM) while `a`, `b` and `d` ran; each passed when "
              "run alone\n");
    EXPECT_EQ(reported(), (Reported{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}));
}

// A thread of a check already reported ended the worker: none of those running is to
// blame; they run again together, and the reported check is named on standard error.
TEST_F(WorkerRunsTest, AThreadOfAReportedCheckBlamesNoneOfThoseRunning) {
    launch_all();
    (void)runs_.sent();
    runs_.deliver(checks_[0], 0, Passed{});
    EXPECT_EQ(reported(), (Reported{{"a", ""}}));
    runs_.dies(0 + 1, Ending::Signal, {signal(15), 0});
    EXPECT_EQ(reported(), Reported{});
    EXPECT_EQ(runs_.sent(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(runs_.standard_error,
              "error: after the run had finished with the check `a`, the check ended the process: signal 15 (SIGTERM)\n");
    EXPECT_TRUE(marks_.failed_outside_report);
}

// A thread of a reported check that stops names the check on standard error and fails
// the run; the checks in flight go on, and their results come after it as usual.
TEST_F(WorkerRunsTest, ALateThreadStopNamesItsCheckAndLeavesTheOthersRunning) {
    launch_all();
    (void)runs_.sent();
    runs_.deliver(checks_[0], 0, Passed{});
    EXPECT_EQ(reported(), (Reported{{"a", ""}}));
    runs_.stops_late(0, "assertion failed\n  left: 1");
    EXPECT_EQ(runs_.standard_error, "error: after the run had finished with the check `a`, a thread of the check "
                                    "stopped: assertion failed\n  left: 1\n");
    EXPECT_TRUE(marks_.failed_outside_report);
    EXPECT_EQ(reported(), Reported{});
    runs_.deliver(checks_[1], 1, Passed{});
    EXPECT_EQ(reported(), (Reported{{"b", ""}}));
    EXPECT_EQ(runs_.workers_started, 1);
}

// What the reporter makes of last words and the worker's end: the handler's words win
// where they say more, and no words is a silent death.
TEST(WorkerProtocol, EndingTexts) {
    const auto words = [](Ending ending, Cause cause = {}, std::string detail = {}) {
        LastWords w;
        w.present = true;
        w.ending = ending;
        w.cause = cause;
        w.detail = std::move(detail);
        return w;
    };
    struct Case {
        LastWords words;
        ProcessEnd end;
        std::string text;
    };
    const Case cases[] = {
        {words(Ending::Signal), {signal(15), 0}, "the check ended the process: signal 15 (SIGTERM)"},
        // Windows: the words name the signal, the process ends with an abort's status.
        {words(Ending::Signal, signal(2)), {{}, 3}, "the check ended the process: signal 2 (SIGINT)"},
        {words(Ending::Terminate, {}, " after an exception of type `E` escaped"), {signal(6), 0},
         "the check ended the process: std::terminate was called after an exception of type `E` escaped"},
        {words(Ending::Exit), {{}, 7}, "the check called exit(7)"},
        {words(Ending::QuickExit), {{}, 3}, "the check called quick_exit(3)"},
        {LastWords{}, {{}, 0}, "the check ended the process with exit status 0"},
        {LastWords{}, {{}, channels_lost_status},
         "the check closed or replaced the descriptors of the worker's channels to the run"},
        {words(Ending::Uncatchable), {signal(15), 0},
         "the check ended the process by a stop that cannot be caught: signal 15 (SIGTERM)"},
        {words(Ending::Uncatchable), {{}, 3}, "the check ended the process by a stop that cannot be caught: exit status 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ending_text(c.words, c.end), c.text);
    EXPECT_EQ(process_cause({signal(15), 0}), "by signal 15 (SIGTERM)");
    EXPECT_EQ(process_cause({{}, 0}), "with exit status 0");
}

// What arrived of last words cut short by the process's end.
TEST(WorkerProtocol, LastWordsCutShortKeepWhatArrived) {
    const std::string bytes = last_words(4, Ending::Terminate, " detail", "the output");
    const LastWords whole = parse_last_words(bytes);
    EXPECT_TRUE(whole.present);
    EXPECT_EQ(whole.tag, 4u);
    EXPECT_EQ(whole.ending, Ending::Terminate);
    EXPECT_EQ(whole.detail, " detail");
    EXPECT_EQ(whole.output, "the output");

    const LastWords cut = parse_last_words(std::string_view(bytes).substr(0, bytes.size() - 4));
    EXPECT_TRUE(cut.present);
    EXPECT_EQ(cut.output, "the ou");
    EXPECT_FALSE(parse_last_words(std::string_view(bytes).substr(0, 20)).present);
}

}  // namespace
}  // namespace brimlet::harness
