#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <brimlet/check.hpp>
#include "io/environment.hpp"
#include "options/run_options.hpp"
#include "run/check_launcher.hpp"
#include "run/launch.hpp"

namespace brimlet::harness {

// The seam to the platform's processes. Where a platform has none to offer (or for
// --force-run-in-process) start_worker_launcher gives nothing and every check runs in
// this process; the run loop does not know the difference.

// A launcher that runs the plain checks of `registry` in worker processes, or nothing
// when this platform or process cannot have one.
std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext& context,
                                                     std::span<const CheckDescriptor> registry,
                                                     std::uint64_t concurrency);

// Kept for a worker started as a new program: its command line is this one's.
void remember_command_line(std::span<const std::string> arguments);

// True when this process was started as a worker by another one (the environment
// names its pipes); the entry then calls run_as_worker instead of reporting.
bool started_as_worker(const Environment& environment);

// Runs the checks the reporting process sends, until it has no more, and never returns;
// unless the setting names no pipes that a reporter of this process made (a stray or
// forged setting): it then writes not_a_worker_error and returns, and the program ends
// with 101.
void run_as_worker(const RunOptions& options, std::span<const CheckDescriptor> registry,
                                ThreadCreate create, const Environment& environment);

// For a run that keeps every check in this process (--force-run-in-process): installs
// handlers that, when check `id` (an index of `checks`) ends the process, write its
// captured output and a line naming it, and end with 101, never 0. Returns whether check
// threads need a stack of their own for those handlers.
bool start_in_process_last_report(std::span<const SelectedCheck> checks);

// For the same runs, after start_in_process_last_report: a launcher that runs each check
// on a thread of this process and to which a check thread that ends the process (a fatal
// signal, std::terminate, exit, quick_exit) hands its ending over: it parks for good, and
// the check is reported failed through the run loop like any result. After that, and
// after SIGINT or SIGTERM, no further check starts. Empty where the platform cannot hand
// over; a ThreadLauncher then serves, and the handlers write the last report themselves.
std::unique_ptr<CheckLauncher> start_in_process_launcher(const LaunchContext& context,
                                                         std::span<const SelectedCheck> checks);

// Called by the entry once the documents of an in-process run are closed: when a check
// ended the process (its thread is parked) or the run was stopped while checks ran, ends
// the program at once with 101, without the exit handlers; otherwise returns. From here
// on a check thread that ends the process writes the last report itself again.
void finish_in_process_run();

}  // namespace brimlet::harness
