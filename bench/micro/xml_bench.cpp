/*
 * Measures building CDATA text and attribute values from generated output, with throughput counted
 * in input bytes, not in the escaped result.
 */
#include <benchmark/benchmark.h>

#include "junit/xml_text.hpp"
#include "text_samples.hpp"

namespace {

// Each full sample line contains ]]>, which cannot appear inside a CDATA section, so the input is
// dense in the hard case.
void cdata_form(benchmark::State& state) {
    const std::string text = brimlet::bench::sample_output(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::cdata_form(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(cdata_form)->Arg(4 << 10)->Arg(256 << 10);

void xml_attribute_value(benchmark::State& state) {
    const std::string text = brimlet::bench::sample_output(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(brimlet::harness::xml_attribute_value(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(xml_attribute_value)->Arg(4 << 10);

}  // namespace
