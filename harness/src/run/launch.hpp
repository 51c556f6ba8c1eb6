#pragma once

#include <cstdint>
#include <memory>
#include <optional>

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
};

// Starts one plain check (a benchmark run as a check included) and delivers its
// CompletedCheck through the queue. An ignored check, or any check when only benchmarks
// were asked for, is delivered as Ignored at once without running. Returns the thread
// to join; empty when nothing runs or the check ran on the calling thread.
std::optional<CheckThread> launch_check(const LaunchContext& context, std::uint64_t id, const SelectedCheck& check);

// Runs one benchmark on the calling thread, measured, and returns its result; with
// `timed`, its wall time as well.
CompletedCheck run_benchmark(const RunOptions& options, std::uint64_t id, const SelectedCheck& check,
                             bool timed = false);

// The statistics of a benchmark's samples: outliers folded to the 5th and 95th
// percentiles, then median, min, max and sum in ns per iteration, and MB/s from the
// bytes declared per iteration.
BenchSummary summarize(std::vector<double> samples, std::uint64_t bytes_per_iteration);

}  // namespace brimlet::harness
