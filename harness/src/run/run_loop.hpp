#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "options/run_options.hpp"
#include "outcome/outcome.hpp"
#include "report/report_formatter.hpp"
#include "run/check_launcher.hpp"
#include "run/check_thread.hpp"
#include "run/launch.hpp"

namespace brimlet::harness {

// How the run loop starts check threads and when it gives notice. The entry sets the
// stack size from the environment; tests shorten the notice period and replace the
// thread starter.
struct RunLoopSettings {
    Nanos notice_after = std::chrono::seconds(60);
    std::size_t stack_size = default_stack_size;
    ThreadCreate create = &pthread_create;
    // Every check and benchmark is timed, for a report that shows each one's time even
    // without time limits; off, no clock is read per check unless time limits are set.
    bool measure_every_check = false;
    // Run the plain checks in a worker process, so that a check that ends its process
    // does not end the run. The program entry asks for it; unit tests of the loop run
    // in-process.
    bool isolate = false;
    // In-process runs of the program entry (--force-run-in-process): a check that ends
    // the process still gets a last report naming it, and the status is 101.
    bool last_report = false;
    // A launcher the entry made early, with `isolate`, so that its worker starts while
    // the report is still being set up; used when the run has plain checks. Without one
    // the loop makes its own.
    std::shared_ptr<CheckLauncher> launcher;
    // Where the launchers leave what they tell besides the results; the entry's own, so
    // that it can read it during and after the run.
    RunMarks* marks = nullptr;
};

// Runs the selection of `registry` that `options` asks for, reporting through
// `formatter` into `state` (whose log is already open), and returns whether no check
// failed, or the first output error. `concurrency` gives the number of checks run at
// once; it is asked once more here, after the run is announced.
Result<bool> execute_run(const RunOptions& options, std::span<const CheckDescriptor> registry,
                         ReportFormatter& formatter, RunState& state, const std::function<std::uint64_t()>& concurrency,
                         RunLoopSettings settings = {});

}  // namespace brimlet::harness
