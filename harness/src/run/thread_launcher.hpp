#pragma once

#include <optional>

#include "run/check_launcher.hpp"
#include "run/check_thread.hpp"
#include "run/launch.hpp"

namespace brimlet::harness {

// Runs each check on a thread of this process (launch_check) and joins it when its
// result arrives. Threads still running when it goes (after fail-fast or an output
// error) are abandoned: they run on, and may still deliver into the queue, until the
// process ends.
class ThreadLauncher final : public CheckLauncher {
public:
    explicit ThreadLauncher(LaunchContext context)
        : context_(std::move(context)), threads_(thread_settings(context_), &run_launched_check) {}

    void launch(std::uint64_t id, const SelectedCheck& check) override;
    std::optional<CompletedCheck> next(std::optional<std::chrono::steady_clock::time_point> deadline) override;

private:
    LaunchContext context_;
    CheckThreads threads_;
};

}  // namespace brimlet::harness
