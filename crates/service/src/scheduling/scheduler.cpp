#include <brimlet/service/scheduling/scheduler.hpp>

namespace brimlet::service {

Duration current(const Scheduler& scheduler) noexcept { return scheduler.current_interval; }

Duration on_failure(Scheduler& scheduler, std::uint32_t attempt) noexcept {
    const Duration delay = delay_for_attempt(scheduler.config.backoff, attempt);
    const Duration candidate = saturating_add(scheduler.current_interval, delay);
    // Only the ceiling applies here: an interval below the floor may stay below it.
    scheduler.current_interval =
        candidate > scheduler.config.max_interval ? scheduler.config.max_interval : candidate;
    return scheduler.current_interval;
}

Duration on_success(Scheduler& scheduler) noexcept {
    const Duration shorter = saturating_sub(scheduler.current_interval, Scheduler::success_step);
    // Only the floor applies here: an interval above the ceiling just shrinks by the step.
    scheduler.current_interval =
        shorter < scheduler.config.min_interval ? scheduler.config.min_interval : shorter;
    return scheduler.current_interval;
}

}  // namespace brimlet::service
