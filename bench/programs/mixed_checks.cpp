// The mixed suite on the harness: one check per entry of the generated plan, each
// burning its own thread's CPU for the planned time, names made at start-up.
#include <array>
#include <chrono>
#include <cstddef>
#include <utility>

#include "mixed_plan.hpp"
#include "workload.hpp"

namespace {

template <std::size_t I>
void planned_check() {
    brimlet::bench::burn_cpu(std::chrono::microseconds(brimlet::bench::mixed_plan_us[I]));
}

template <std::size_t... I>
constexpr std::array<brimlet::CheckFn, sizeof...(I)> planned_checks(std::index_sequence<I...>) {
    return {brimlet::check_fn<planned_check<I>>...};
}

constexpr auto checks = planned_checks(std::make_index_sequence<brimlet::bench::mixed_plan_us.size()>());

}  // namespace

int main() {
    std::vector<std::string> names;
    std::vector<brimlet::CheckDescriptor> registry =
        brimlet::bench::generated_registry(checks.size(), checks[0], names);
    // The names sort in number order, so entry i is check i.
    for (std::size_t i = 0; i < registry.size(); ++i) registry[i].function = checks[i];
    brimlet::run_static_checks(registry);
}
