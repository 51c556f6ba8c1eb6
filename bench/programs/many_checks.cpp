// A check program on the harness with BRIMLET_BENCH_CHECKS checks, made at start-up, that
// either return at once or each burn BRIMLET_BENCH_BURN_US microseconds of CPU.
#include <chrono>

#include "workload.hpp"

#ifndef BRIMLET_BENCH_CHECKS
#error "BRIMLET_BENCH_CHECKS must give the number of checks"
#endif
#ifndef BRIMLET_BENCH_BURN_US
#define BRIMLET_BENCH_BURN_US 0
#endif

namespace {

void workload() {
    if constexpr (BRIMLET_BENCH_BURN_US > 0) {
        brimlet::bench::burn_cpu(std::chrono::microseconds(BRIMLET_BENCH_BURN_US));
    }
}

}  // namespace

int main() {
    std::vector<std::string> names;
    const std::vector<brimlet::CheckDescriptor> registry =
        brimlet::bench::generated_registry(BRIMLET_BENCH_CHECKS, brimlet::check_fn<workload>, names);
    brimlet::run_static_checks(registry);
}
