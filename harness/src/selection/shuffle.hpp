#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "options/run_options.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// Where the seed of an unseeded shuffle comes from; tests hand in a fixed instant.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point system_wall_clock();

// The seed given by the options; else, when `shuffle` is set, the wall clock as
// nanoseconds since 1970 (low 64 bits); else none. A clock that reads before 1970 is a
// fatal stop.
std::optional<std::uint64_t> shuffle_seed(const RunOptions& options, const WallClock& clock = system_wall_clock);

// The hash over the list's names and fill modes that, together with the seed, drives
// every step: the same names in the same order and the same seed give the same order.
std::uint64_t shuffle_hash(std::span<const SelectedCheck> checks) noexcept;

// Step i of the shuffle swaps position i with the returned position at index i (i when
// nothing moves); there is exactly one step per entry.
std::vector<std::size_t> shuffle_swaps(std::uint64_t seed, std::uint64_t hash, std::size_t count);

// Reorders `checks` by the seed.
void shuffle_checks(std::vector<SelectedCheck>& checks, std::uint64_t seed);

}  // namespace brimlet::harness
