#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "options/run_options.hpp"
#include "outcome/outcome.hpp"
#include "run/check_thread.hpp"
#include "run/result_queue.hpp"

namespace brimlet::harness {

// What a run's launcher tells the run's entry besides the results, on the run loop's
// thread (the only one that touches it): the entry reads it during the run (to keep the
// console as a stop that cannot be caught left it) and after (for the status and the
// premature-exit file). One per run, so that a second run in one process starts clean.
struct RunMarks {
    bool interrupted = false;       // SIGINT or SIGTERM stopped the run
    bool uncatchable_stop = false;  // a check ended its worker by a stop that cannot be caught
    // A failure no report entry holds: a thread of a check already reported ended the
    // worker, or the worker died and no check was to blame; the run fails all the same.
    bool failed_outside_report = false;
};

// What every launch of one run shares.
struct LaunchContext {
    const RunOptions* options = nullptr;
    std::shared_ptr<ResultQueue> queue;
    std::size_t stack_size = 0;
    ThreadCreate create = &pthread_create;
    bool measure_every_check = false;  // time each check even without time limits
    // Check threads get a stack for the signal handlers of a worker (or of an in-process
    // run that names a check ending the process).
    bool handler_stacks = false;
    // How many checks the run will launch at most, when known.
    std::size_t planned = std::numeric_limits<std::size_t>::max();
    // The run's marks; launchers that set none may leave it null.
    RunMarks* marks = nullptr;
    // In a worker that shares a board with its reporter: the checks' output is copied there.
    WorkerBoard* board = nullptr;
    // In a worker: how many checks may run at once (0: no bound).
    std::uint64_t concurrency = 0;
};

// How many threads of checks run in this process have stopped after their check had ended
// (each named on standard error as it happened): a run that sees the count grow fails.
std::uint64_t in_process_late_stop_count() noexcept;

// How the launches of `context` start their threads.
ThreadSettings thread_settings(const LaunchContext& context);

// Starts one plain check (a benchmark run as a check included) on one of `threads` and
// delivers its CompletedCheck through the queue. An ignored check, or any check when
// only benchmarks were asked for, is delivered as Ignored at once without running.
void launch_check(const LaunchContext& context, CheckThreads& threads, std::uint64_t id, const SelectedCheck& check);

// The failure message of a check one of whose threads ended by a fatal stop with
// `message`; a stop after the check had ended is named with it on standard error.
std::string thread_stop_text(std::string_view message);

// The body of a check thread (CheckBody): runs the check of `record` as launch_check
// describes.
void run_launched_check(CheckRecord& record, bool own_thread);

// Runs one benchmark on the calling thread, measured, and returns its result; with
// `timed`, its wall time as well.
CompletedCheck run_benchmark(const RunOptions& options, std::uint64_t id, const SelectedCheck& check,
                             bool timed = false);

// The statistics of a benchmark's samples: outliers folded to the 5th and 95th
// percentiles, then median, min, max and sum in ns per iteration, and MB/s from the
// bytes declared per iteration.
BenchSummary summarize(std::vector<double> samples, std::uint64_t bytes_per_iteration);

}  // namespace brimlet::harness
