/*
 * Doubles the base delay per attempt up to the maximum: 15 s capped at 120 s gives 15, 30, 60,
 * 120, 120.
 */
#include <brimlet/service/scheduling/backoff.hpp>

namespace brimlet::service {

Duration delay_for_attempt(const BackoffPolicy& policy, std::uint32_t attempt) noexcept {
    if (attempt == 0) return {};
    const Duration candidate = saturating_mul(policy.base_delay, saturating_pow(2, attempt - 1));
    return candidate > policy.max_delay ? policy.max_delay : candidate;
}

}  // namespace brimlet::service
