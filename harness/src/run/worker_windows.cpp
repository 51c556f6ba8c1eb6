#include "run/worker.hpp"

#include <cstdlib>

// Windows has no worker process yet: every check runs in this process, as with
// --force-run-in-process, and a check that ends the process ends the run.
namespace brimlet::harness {

std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext&, std::span<const CheckDescriptor>,
                                                     std::uint64_t) {
    return nullptr;
}

void remember_command_line(std::span<const std::string>) {}

bool started_as_worker(const Environment&) { return false; }

void run_as_worker(const RunOptions&, std::span<const CheckDescriptor>, ThreadCreate, const Environment&) {
    std::_Exit(101);
}

bool start_in_process_last_report(std::span<const SelectedCheck>) { return false; }

bool run_was_interrupted() noexcept { return false; }

bool run_saw_uncatchable_stop() noexcept { return false; }

}  // namespace brimlet::harness
