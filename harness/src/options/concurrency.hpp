#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "io/environment.hpp"

namespace brimlet::harness {

// The number of processors this process may run on, 0 when the system does not say.
std::size_t available_processors() noexcept;

using ProcessorCount = std::size_t (*)();

// How many checks run at once by default: `test_threads` when given, else the
// BRIMLET_TEST_THREADS setting (a bad value is a fatal stop), else the available
// processors, else 1. `processors` is asked only when it comes to that.
std::uint64_t default_concurrency(std::optional<std::uint64_t> test_threads,
                                  const Environment& environment = process_environment(),
                                  ProcessorCount processors = &available_processors);

}  // namespace brimlet::harness
