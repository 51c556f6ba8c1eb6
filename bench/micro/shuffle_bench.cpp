/*
 * Times shuffling a large list of selected checks and hashing its order. Both benchmarks own the
 * names and descriptors as locals beside the checks, because the checks point into the
 * descriptors, whose names are views of the strings. Those two vectors must therefore outlive the
 * timed loop and must not be resized once filled.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "selection/shuffle.hpp"

namespace {

using brimlet::harness::SelectedCheck;

// The selected checks refer to `descriptors`, which view `names`.
std::vector<SelectedCheck> named_checks(std::size_t count, std::vector<std::string>& names,
                                        std::vector<brimlet::CheckDescriptor>& descriptors) {
    names.clear();
    // Reserving up front keeps push_back from reallocating, which would invalidate the views
    // already stored in earlier descriptors.
    names.reserve(count);
    descriptors.assign(count, {});
    std::vector<SelectedCheck> checks(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The running index keeps names distinct while modules repeat: 100 gives
        // module_3::checks_case_100.
        names.push_back("module_" + std::to_string(i % 97) + "::checks_case_" + std::to_string(i));
        descriptors[i].name = names.back();
        checks[i].descriptor = &descriptors[i];
    }
    return checks;
}

void shuffle_100k_names(benchmark::State& state) {
    std::vector<std::string> names;
    std::vector<brimlet::CheckDescriptor> descriptors;
    std::vector<SelectedCheck> checks = named_checks(static_cast<std::size_t>(state.range(0)), names, descriptors);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        // The list is not restored between iterations, so each call gets a new seed and the order
        // the last call left.
        brimlet::harness::shuffle_checks(checks, seed++);
        benchmark::DoNotOptimize(checks.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(shuffle_100k_names)->Arg(100'000)->Unit(benchmark::kMillisecond);

void shuffle_hash_100k_names(benchmark::State& state) {
    std::vector<std::string> names;
    std::vector<brimlet::CheckDescriptor> descriptors;
    const std::vector<SelectedCheck> checks = named_checks(static_cast<std::size_t>(state.range(0)), names, descriptors);
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::shuffle_hash(checks));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(shuffle_hash_100k_names)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
