#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "outcome/outcome.hpp"

namespace brimlet::harness {

// Where the run loop's plain checks run: on threads of this process, or in a worker
// process that a check may end without ending the run. The run loop launches each
// check once and takes each result once, settled (its thread joined), in completion
// order; it alone calls these, from the calling thread.
class CheckLauncher {
public:
    virtual ~CheckLauncher() = default;

    // Tells the checks the run loop will launch, in order, with ids from 0, and how many
    // run at once; before the first launch. A launcher may start them ahead of their
    // launch (never more at once than `concurrency`), and hands out a result only once
    // its check has been launched.
    virtual void plan(std::span<const SelectedCheck> checks, std::uint64_t concurrency) {
        (void)checks;
        (void)concurrency;
    }
    // Starts `check` under the run-local `id`.
    virtual void launch(std::uint64_t id, const SelectedCheck& check) = 0;
    // The next result; waits until `deadline` when one is given, and is then empty when
    // the deadline came first.
    virtual std::optional<CompletedCheck> next(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
    // True once the run was stopped from outside (SIGINT, SIGTERM): the results of the
    // checks that were running have been handed out, and no check is to be started.
    virtual bool stopped() const { return false; }
};

}  // namespace brimlet::harness
