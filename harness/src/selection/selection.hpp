#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <brimlet/check.hpp>
#include "options/run_options.hpp"
#include "outcome/outcome.hpp"
#include "selection/shuffle.hpp"

namespace brimlet::harness {

// Whether the function slot holds a benchmark. In a prepared run's check list this marks
// a benchmark that runs once as a plain check.
bool is_benchmark(const CheckDescriptor& descriptor) noexcept;

// Filters and skips: a substring of the name (the empty filter matches every name), or
// with `exact` the whole name, byte for byte.
bool name_matches(std::string_view name, std::string_view filter, bool exact) noexcept;

// Whether the options select the entry: its name passes the filters and skips, and
// neither --exclude-should-panic nor --ignored leaves it out.
bool is_selected(const CheckDescriptor& check, const RunOptions& options);

// The ignore flag a selected entry goes on with: cleared by the ignored modes Include
// and Only.
bool ignore_after_selection(const CheckDescriptor& check, const RunOptions& options) noexcept;

// The entries the options select, in registry order, with the ignore flag cleared by the
// ignored modes Include and Only. Every entry keeps fill mode None. Each refers to its
// descriptor in `registry`, which must outlive them.
std::vector<SelectedCheck> select_checks(const RunOptions& options, std::span<const CheckDescriptor> registry);

struct PreparedRun {
    // Plain checks and benchmarks run as checks, in registry order until shuffled.
    std::vector<SelectedCheck> checks;
    // Benchmarks run as benchmarks (only with `run_benchmarks`), filled on the right;
    // they run after the checks, always in registry order.
    std::vector<SelectedCheck> benchmarks;
    // Registered entries that selection dropped.
    std::uint64_t filtered_out = 0;
    // Present when the check list is to be shuffled.
    std::optional<std::uint64_t> seed;
};

// Selects and splits the entries and settles the seed. The check list is left in
// registry order: the run shuffles it with `shuffle_checks` only once it has announced
// itself and read its concurrency.
PreparedRun prepare_run(const RunOptions& options, std::span<const CheckDescriptor> registry,
                        const WallClock& clock = system_wall_clock);

}  // namespace brimlet::harness
