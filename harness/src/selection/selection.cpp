#include "selection/selection.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "selection/shard.hpp"

namespace brimlet::harness {
namespace {

bool matches_any(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& filter) { return name_matches(name, filter, exact); });
}

}  // namespace

bool is_selected(const CheckDescriptor& check, const RunOptions& options) {
    if (!options.filters.empty() && !matches_any(check.name, options.filters, options.exact)) return false;
    if (!options.skip.empty() && matches_any(check.name, options.skip, options.exact)) return false;
    if (options.exclude_should_panic && check.should_panic.mode != ShouldPanic::Mode::No) return false;
    if (options.ignored_mode == IgnoredMode::Only && !check.ignore) return false;
    return true;
}

bool ignore_after_selection(const CheckDescriptor& check, const RunOptions& options) noexcept {
    return options.ignored_mode == IgnoredMode::Normal && check.ignore;
}

bool is_benchmark(const CheckDescriptor& descriptor) noexcept {
    return std::holds_alternative<BenchFn>(descriptor.function);
}

bool name_matches(std::string_view name, std::string_view filter, bool exact) noexcept {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

std::vector<SelectedCheck> select_checks(const RunOptions& options, std::span<const CheckDescriptor> registry) {
    std::vector<SelectedCheck> selected;
    // One allocation for the common case of every entry selected: growing a list of
    // 100,000 entries by doubling would hold the old and the new block at once.
    selected.reserve(registry.size());
    for (const CheckDescriptor& check : registry) {
        if (!is_selected(check, options)) continue;
        selected.push_back({&check, NameFill::None, check.ignore && !ignore_after_selection(check, options)});
    }
    if (selected.size() < selected.capacity() / 2) selected.shrink_to_fit();
    return selected;
}

PreparedRun prepare_run(const RunOptions& options, std::span<const CheckDescriptor> registry,
                        const WallClock& clock) {
    PreparedRun run;
    std::vector<SelectedCheck> selected = select_checks(options, registry);
    // Before the split into checks and benchmarks, so that positions count both lists.
    if (options.shard) selected = keep_shard(std::move(selected), *options.shard);
    run.filtered_out = registry.size() - selected.size();
    // The checks are compacted within the selected list, which then becomes the check
    // list: no second copy of a list that may hold every registered entry.
    std::size_t kept = 0;
    for (SelectedCheck& check : selected) {
        if (options.run_benchmarks && is_benchmark(*check.descriptor)) {
            check.fill = NameFill::PadRight;
            run.benchmarks.push_back(std::move(check));
        } else {
            selected[kept++] = std::move(check);
        }
    }
    selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(kept), selected.end());
    run.checks = std::move(selected);
    run.seed = shuffle_seed(options, clock);
    return run;
}

}  // namespace brimlet::harness
