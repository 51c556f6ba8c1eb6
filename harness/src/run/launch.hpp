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
};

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
