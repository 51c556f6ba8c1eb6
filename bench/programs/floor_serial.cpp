// The floor of a serial in-process run, the lower bound of every run: the same registry
// and the same lines, each check called in turn on the main thread, one write per line,
// no threads at all.
//
//   floor_serial COUNT [BURN]
// BURN as for floor_threads: microseconds of CPU per check, or "mixed".
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "mixed_plan.hpp"
#include "workload.hpp"

namespace {

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::string_view burn = argc > 2 ? argv[2] : "0";
    const bool mixed = burn == "mixed";
    const long burn_us = mixed ? 0 : std::strtol(burn.data(), nullptr, 10);
    std::vector<std::string> names;
    const auto registry = brimlet::bench::generated_registry(count, brimlet::check_fn<trivial>, names);
    brimlet::bench::write_all("\nrunning " + std::to_string(count) + " tests\n");
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const brimlet::CheckDescriptor& check = registry[i];
        if (!std::get<brimlet::CheckFn>(check.function)().ok()) return 101;
        const long us = mixed ? long{brimlet::bench::mixed_plan_us[i % brimlet::bench::mixed_plan_us.size()]} : burn_us;
        if (us > 0) brimlet::bench::burn_cpu(std::chrono::microseconds(us));
        std::string line = "test ";
        line += check.name;
        line += " ... ok\n";
        brimlet::bench::write_all(line);
    }
    brimlet::bench::write_all("\ntest result: ok. " + std::to_string(count) +
              " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
}
