#pragma once

#include <cstdint>

#include <brimlet/service/scheduling/duration.hpp>

namespace brimlet::service {

// Retry delays that double from attempt to attempt, from `base_delay` up to `max_delay`.
// No field is validated. `count` travels with the policy; nothing here reads it.
struct BackoffPolicy {
    Duration base_delay;
    Duration max_delay;
    std::uint32_t count = 0;
};

// The delay after failed attempt `attempt` (1 for the first); zero for attempt 0.
Duration delay_for_attempt(const BackoffPolicy& policy, std::uint32_t attempt) noexcept;

}  // namespace brimlet::service
