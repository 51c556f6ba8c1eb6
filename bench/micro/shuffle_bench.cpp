#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "selection/shuffle.hpp"

namespace {

using brimlet::harness::SelectedCheck;

std::vector<SelectedCheck> named_checks(std::size_t count, std::vector<std::string>& names) {
    names.clear();
    names.reserve(count);
    std::vector<SelectedCheck> checks(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("module_" + std::to_string(i % 97) + "::checks_case_" + std::to_string(i));
        checks[i].descriptor.name = names.back();
    }
    return checks;
}

void shuffle_100k_names(benchmark::State& state) {
    std::vector<std::string> names;
    std::vector<SelectedCheck> checks = named_checks(static_cast<std::size_t>(state.range(0)), names);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        brimlet::harness::shuffle_checks(checks, seed++);
        benchmark::DoNotOptimize(checks.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(shuffle_100k_names)->Arg(100'000)->Unit(benchmark::kMillisecond);

void shuffle_hash_100k_names(benchmark::State& state) {
    std::vector<std::string> names;
    const std::vector<SelectedCheck> checks = named_checks(static_cast<std::size_t>(state.range(0)), names);
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::shuffle_hash(checks));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(shuffle_hash_100k_names)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
