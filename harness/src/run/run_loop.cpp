// The run loop. Only the calling thread touches the formatter, the run state and the
// log; each check owns its output buffer and shares it only with the threads it starts;
// the queue of results is the one place where check threads and the run loop meet.
#include "run/run_loop.hpp"

#include <algorithm>
#include <vector>

#include "console/log_result.hpp"
#include "run/launch.hpp"
#include "run/thread_launcher.hpp"
#include "run/worker.hpp"
#include "run/result_queue.hpp"
#include "selection/selection.hpp"
#include "selection/shuffle.hpp"

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// The checks of a concurrent run that are running, by their place in the run's list:
// marked and cleared in place, so that nothing is allocated per check.
class RunningSet {
public:
    RunningSet(std::uint64_t first_id, std::size_t count) : first_id_(first_id), running_(count, false) {}
    void add(std::uint64_t id) {
        running_[id - first_id_] = true;
        ++size_;
    }
    void remove(std::uint64_t id) {
        if (!contains(id)) return;
        running_[id - first_id_] = false;
        --size_;
    }
    bool contains(std::uint64_t id) const {
        return id >= first_id_ && id - first_id_ < running_.size() && running_[id - first_id_];
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::uint64_t first_id_;
    std::vector<bool> running_;
    std::size_t size_ = 0;
};

// The notice deadlines in launch order, in a vector whose front is dropped by moving a
// start index and reclaimed once it is half the vector: no allocation per check once it
// holds as many as run at once.
class Deadlines {
public:
    struct Entry {
        steady::time_point at;
        std::uint64_t id;
    };
    bool empty() const { return head_ == entries_.size(); }
    const Entry& front() const { return entries_[head_]; }
    void push_back(Entry entry) {
        if (head_ > 0 && head_ * 2 >= entries_.size()) {
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        entries_.push_back(entry);
    }
    void pop_front() { ++head_; }

private:
    std::vector<Entry> entries_;
    std::size_t head_ = 0;
};

class RunLoop {
public:
    RunLoop(const RunOptions& options, ReportFormatter& formatter, RunState& state, CheckLauncher& launcher)
        : options_(options), formatter_(formatter), state_(state), launcher_(launcher) {}

    // Reports one result: log line, format, count. Returns whether the run goes on.
    Result<bool> report(CompletedCheck completed) {
        if (state_.log) {
            if (auto error = log_result(*state_.log, completed)) return *error;
        }
        if (auto error = formatter_.check_finished(completed, state_)) return *error;
        const bool failed = is_failure(completed.outcome);
        record_result(state_, std::move(completed));
        return !(failed && options_.fail_fast);
    }

    Result<bool> run_serial(const std::vector<SelectedCheck>& checks, std::uint64_t first_id) {
        std::uint64_t id = first_id;
        for (const SelectedCheck& check : checks) {
            if (auto error = formatter_.check_started(check)) return *error;
            launcher_.launch(id++, check);
            std::optional<CompletedCheck> completed = launcher_.next(std::nullopt);
            const auto go_on = report(std::move(*completed));
            if (!go_on.ok() || !go_on.value()) return go_on;
            if (launcher_.stopped()) return false;
        }
        return true;
    }

    Result<bool> run_concurrent(const std::vector<SelectedCheck>& checks, std::uint64_t first_id,
                                std::uint64_t concurrency, Nanos notice_after) {
        Deadlines deadlines;
        RunningSet running(first_id, checks.size());
        std::size_t next = 0;
        while (next < checks.size() || !running.empty()) {
            while (running.size() < concurrency && next < checks.size() && !launcher_.stopped()) {
                const SelectedCheck& check = checks[next];
                const std::uint64_t id = first_id + next++;
                deadlines.push_back({steady::now() + notice_after, id});
                if (auto error = formatter_.check_started(check)) return *error;
                launcher_.launch(id, check);
                running.add(id);
            }
            std::optional<CompletedCheck> completed =
                launcher_.next(deadlines.empty() ? std::nullopt : std::optional(deadlines.front().at));
            // A check whose result ended this wait is still running here, so it may get
            // its notice just before its result. Each deadline is removed once.
            const auto now = steady::now();
            while (!deadlines.empty() && deadlines.front().at <= now) {
                const std::uint64_t id = deadlines.front().id;
                deadlines.pop_front();
                if (running.contains(id)) {
                    if (auto error = formatter_.check_timed_out(checks[id - first_id])) return *error;
                }
            }
            if (!completed) continue;
            running.remove(completed->id);
            // A deadline of a finished check can give no notice: dropped from the front,
            // the queue holds about as many deadlines as checks run at once, not one per
            // check started within the notice period.
            while (!deadlines.empty() && !running.contains(deadlines.front().id)) deadlines.pop_front();
            const auto go_on = report(std::move(*completed));
            if (!go_on.ok() || !go_on.value()) return go_on;
            if (launcher_.stopped() && running.empty()) return false;
        }
        return true;
    }

private:
    const RunOptions& options_;
    ReportFormatter& formatter_;
    RunState& state_;
    CheckLauncher& launcher_;
};

}  // namespace

Result<bool> execute_run(const RunOptions& options, std::span<const CheckDescriptor> registry,
                         ReportFormatter& formatter, RunState& state, const std::function<std::uint64_t()>& concurrency,
                         RunLoopSettings settings) {
    const auto start = steady::now();
    const std::uint64_t late_stops_before = in_process_late_stop_count();
    PreparedRun prepared = prepare_run(options, registry);
    const std::optional<std::uint64_t> seed = prepared.seed;

    state.filtered_out = prepared.filtered_out;
    state.show_output = options.show_output;
    // JSON lines and the JUnit document are made from each result and the counters; only
    // the console formats list results again at the end.
    state.keep_lists = options.format == ReportFormat::Pretty || options.format == ReportFormat::Terse;
    state.total = prepared.checks.size() + prepared.benchmarks.size();
    if (auto error = formatter.run_started(state.total, seed)) return *error;

    const std::uint64_t threads = concurrency();
    if (seed) shuffle_checks(prepared.checks, *seed);

    LaunchContext context{&options, std::make_shared<ResultQueue>(), settings.stack_size, settings.create,
                          settings.measure_every_check};
    context.marks = settings.marks;
    // Checks run in a worker process when the platform has one and the run asks for it;
    // otherwise, and for the benchmarks, on threads of this process.
    std::shared_ptr<CheckLauncher> launcher = std::move(settings.launcher);
    if (prepared.checks.empty()) launcher.reset();
    if (settings.isolate && !prepared.checks.empty() && !launcher) {
        launcher = start_worker_launcher(context, registry, threads);
    }
    // A run that asked for a worker and could not have one still names a check that
    // ends the process, as one kept in this process does.
    const bool in_process_anyway = settings.isolate && !launcher && !prepared.checks.empty();
    // Threads of this process know how many checks are to come.
    context.planned = prepared.checks.size();
    if (settings.last_report || in_process_anyway) {
        context.handler_stacks = start_in_process_last_report(prepared.checks);
        if (!launcher) launcher = start_in_process_launcher(context, prepared.checks);
    }
    if (!launcher) launcher = std::make_unique<ThreadLauncher>(context);
    launcher->plan(prepared.checks, threads);
    RunLoop loop(options, formatter, state, *launcher);
    const Result<bool> checks = threads == 1
                                    ? loop.run_serial(prepared.checks, 0)
                                    : loop.run_concurrent(prepared.checks, 0, threads, settings.notice_after);
    // The worker's part ends here; SIGINT and SIGTERM get their usual effect again
    // during the benchmarks. The loop's report does not use the launcher.
    launcher.reset();
    if (!checks.ok()) return checks.error();

    // Fail-fast skips the benchmarks; a failing benchmark does not stop the others.
    if (checks.value()) {
        std::uint64_t id = prepared.checks.size();
        for (const SelectedCheck& benchmark : prepared.benchmarks) {
            if (auto error = formatter.check_started(benchmark)) return *error;
            const auto reported = loop.report(run_benchmark(options, id++, benchmark, settings.measure_every_check));
            if (!reported.ok()) return reported.error();
        }
    }

    state.exec_time = std::chrono::duration_cast<Nanos>(steady::now() - start);
    if (settings.marks != nullptr && in_process_late_stop_count() != late_stops_before) {
        settings.marks->failed_outside_report = true;
    }
    return formatter.run_finished(state);
}

}  // namespace brimlet::harness
