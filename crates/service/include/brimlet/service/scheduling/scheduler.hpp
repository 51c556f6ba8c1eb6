#pragma once

#include <cstdint>

#include <brimlet/service/scheduling/backoff.hpp>
#include <brimlet/service/scheduling/duration.hpp>

namespace brimlet::service {

// No field is validated: `base_interval` need not lie between the bounds.
struct SchedulerConfig {
    BackoffPolicy backoff;
    Duration base_interval;
    Duration min_interval;
    Duration max_interval;
};

// The interval between two polls of the background sync: it grows by the backoff delay
// after a failure, up to the maximum, and shrinks by 30 s after a success, down to the
// minimum.
struct Scheduler {
    static constexpr Duration success_step = Duration::from_seconds(30);

    SchedulerConfig config;
    Duration current_interval;

    // Starts at the base interval, unclamped.
    explicit Scheduler(SchedulerConfig c) noexcept : config(c), current_interval(c.base_interval) {}
};

Duration current(const Scheduler& scheduler) noexcept;
// `attempt` is the caller's count of failures, 1 for the first. Returns the new interval.
Duration on_failure(Scheduler& scheduler, std::uint32_t attempt) noexcept;
Duration on_success(Scheduler& scheduler) noexcept;

}  // namespace brimlet::service
