/*
 * Measures the throughput of JSON escaping and of UTF-8 repair on generated output text. Each
 * benchmark builds its input once, before the timed loop. The sample is cut to exactly the
 * requested size, so iterations times the argument gives the input bytes processed.
 */
#include <benchmark/benchmark.h>

#include "json/json_escape.hpp"
#include "report/text.hpp"
#include "text_samples.hpp"

namespace {

void json_escape(benchmark::State& state) {
    const std::string text = brimlet::bench::sample_output(static_cast<std::size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so growing the buffer costs time in the early iterations
        // only.
        out.clear();
        brimlet::harness::append_json_escaped(out, text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(json_escape)->Arg(4 << 10)->Arg(256 << 10);

void replace_invalid_utf8_valid(benchmark::State& state) {
    const std::string text = brimlet::bench::sample_output(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::replace_invalid_utf8(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(replace_invalid_utf8_valid)->Arg(4 << 10)->Arg(256 << 10);

void replace_invalid_utf8_with_stray_bytes(benchmark::State& state) {
    const std::string text = brimlet::bench::sample_output(static_cast<std::size_t>(state.range(0)), 3);
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::replace_invalid_utf8(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(replace_invalid_utf8_with_stray_bytes)->Arg(256 << 10);

}  // namespace
