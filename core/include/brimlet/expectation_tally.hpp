#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace brimlet {

// The count of a check's failed expectations. The harness gives each check a fresh one
// on the check's thread; threads the check starts (with `spawn_captured`, and on POSIX
// systems with std::thread or pthread_create too) share it, so their failures count
// against the same check.
struct ExpectationTally {
    std::atomic<std::uint64_t> failed{0};
};

using ExpectationCounter = std::shared_ptr<ExpectationTally>;

// The calling thread's tally (null outside a check), and its replacement.
ExpectationCounter expectation_tally() noexcept;
ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept;

}  // namespace brimlet
