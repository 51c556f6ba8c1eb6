/*
 * Stores each sample as nanoseconds per iteration, divided as doubles to keep fractions.
 */
#include <brimlet/bench.hpp>

namespace brimlet {

void Bencher::add_sample(std::chrono::nanoseconds elapsed, std::uint64_t iterations) {
    samples_.push_back(static_cast<double>(elapsed.count()) / static_cast<double>(iterations));
}

}  // namespace brimlet
