#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace brimlet {

// Keeps the compiler from optimising away a value a benchmark computes.
template <class T>
inline void black_box(T&& value) noexcept {
    asm volatile("" : : "g"(&value) : "memory");
}

// The benchmark context a benchmark receives. `iter` runs the closure under measurement:
// in a benchmark run it is repeated in batches whose size is scaled to the closure's
// speed, sampled until the time budget is spent; when benchmarks run as plain checks it
// runs the closure exactly once.
class Bencher {
public:
    enum class Mode { Once, Measure };

    explicit Bencher(Mode mode = Mode::Once) noexcept : mode_(mode) {}

    template <class F>
    void iter(F&& body) {
        if (mode_ == Mode::Once) {
            black_box(body());
            return;
        }
        iterated_ = true;
        measure([&](std::uint64_t n) {
            const auto start = clock::now();
            for (std::uint64_t i = 0; i < n; ++i) black_box(body());
            return std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start);
        });
    }

    // Bytes one iteration processes, for the MB/s figure.
    void set_bytes(std::uint64_t bytes_per_iteration) noexcept { bytes_ = bytes_per_iteration; }

    Mode mode() const noexcept { return mode_; }
    std::uint64_t bytes() const noexcept { return bytes_; }
    bool iterated() const noexcept { return iterated_; }
    // Nanoseconds per iteration, one entry per sample.
    const std::vector<double>& samples() const noexcept { return samples_; }

private:
    using clock = std::chrono::steady_clock;

    template <class Run>
    void measure(Run&& run_batch);
    void add_sample(std::chrono::nanoseconds elapsed, std::uint64_t iterations);

    Mode mode_;
    std::uint64_t bytes_ = 0;
    bool iterated_ = false;
    std::vector<double> samples_;
};

template <class Run>
void Bencher::measure(Run&& run_batch) {
    using namespace std::chrono_literals;
    // Grow the batch until one takes at least a millisecond, so that the clock's own
    // cost and resolution are small against what is measured.
    std::uint64_t batch = 1;
    for (auto elapsed = run_batch(batch); elapsed < 1ms && batch < (1ULL << 40); elapsed = run_batch(batch)) {
        batch *= elapsed < 100us ? 10 : 2;
    }
    const auto budget_end = clock::now() + 500ms;
    constexpr std::size_t min_samples = 10, max_samples = 200;
    while (samples_.size() < max_samples && (samples_.size() < min_samples || clock::now() < budget_end)) {
        add_sample(run_batch(batch), batch);
    }
}

}  // namespace brimlet
