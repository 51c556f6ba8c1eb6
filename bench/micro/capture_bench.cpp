#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

#include <brimlet/capture.hpp>

namespace {

// One check's buffer, written by every benchmark thread at once as the threads of one
// check write into it. Remade before each run so that it does not grow without end.
std::shared_ptr<brimlet::CaptureBuffer> shared_buffer;

void make_buffer(const benchmark::State&) { shared_buffer = std::make_shared<brimlet::CaptureBuffer>(); }
void drop_buffer(const benchmark::State&) { shared_buffer.reset(); }

constexpr std::string_view line = "a line of captured output, about as long as a log line\n";

void capture_append(benchmark::State& state) {
    for (auto _ : state) shared_buffer->append(line);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(capture_append)->Setup(make_buffer)->Teardown(drop_buffer)->ThreadRange(1, 8)->Iterations(200'000);

// The same through std::cout with the routing in place, as a check prints.
void capture_through_cout(benchmark::State& state) {
    brimlet::install_capture_routing();
    const brimlet::CaptureTarget previous = brimlet::set_capture_target(shared_buffer);
    for (auto _ : state) std::cout << line;
    brimlet::set_capture_target(previous);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(capture_through_cout)->Setup(make_buffer)->Teardown(drop_buffer)->ThreadRange(1, 8)->Iterations(200'000);

}  // namespace
