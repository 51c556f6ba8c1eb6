// A faulty backoff policy for one end-to-end test: it never applies its maximum delay.
#include <brimlet/service/scheduling/backoff.hpp>

namespace brimlet::service {

Duration delay_for_attempt(const BackoffPolicy& policy, std::uint32_t attempt) noexcept {
    if (attempt == 0) return {};
    return saturating_mul(policy.base_delay, saturating_pow(2, attempt - 1));
}

}  // namespace brimlet::service
