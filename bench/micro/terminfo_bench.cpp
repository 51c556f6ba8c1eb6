/*
 * Times parsing a compiled terminal description and expanding colour and reset capabilities. The
 * description is read from disk before timing starts, so file access is not measured.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <sstream>

#include "term/expand.hpp"
#include "term/terminfo_reader.hpp"

namespace {

std::string read_sample() {
    std::ifstream in(BRIMLET_TERMINFO_SAMPLE, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void read_description(benchmark::State& state) {
    const std::string bytes = read_sample();
    // One untimed parse comes first, so that a bad sample reports an error instead of timing the
    // failure path.
    if (!brimlet::harness::read_description(bytes).ok()) {
        state.SkipWithError("the sample description does not parse");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::read_description(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(read_description);

void expand(benchmark::State& state, std::string_view capability, std::int32_t colour) {
    const std::array<std::int32_t, 1> parameters{colour};
    for (auto _ : state) {
        // Fresh variables for each expansion keep one iteration from affecting the next.
        brimlet::harness::ExpansionVariables variables;
        benchmark::DoNotOptimize(brimlet::harness::expand_capability(capability, parameters, variables));
    }
}
BENCHMARK_CAPTURE(expand, setaf_8_colours, "\x1b[3%p1%dm", 2);
// 200 is neither below 8 nor below 16, so both tests fail and the last branch yields 38;5;200
// between the bracket and the m.
BENCHMARK_CAPTURE(expand, setaf_256_colours, "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 200);
BENCHMARK_CAPTURE(expand, sgr0, "\x1b(B\x1b[m", 0);

}  // namespace
