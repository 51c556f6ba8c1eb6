/*
 * Checks the retry delay against tables of policies, from plain doubling up to the cap to factors
 * and products that saturate. A second test shows that the policy's count has no effect on the
 * delay.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <brimlet/service/scheduling/backoff.hpp>
#include "stop_expectations.hpp"

namespace brimlet::service {
namespace {

Duration s(std::uint64_t seconds) { return Duration::from_seconds(seconds); }

struct Attempt {
    std::uint32_t attempt;
    Duration expected;
};

// The expected delay is the base times 2^(attempt - 1), limited by the cap. With a 15 s base,
// attempt 3 gives 15 * 4 = 60 s, and attempt 5 would give 240 s but is cut to 120 s. Attempt 0
// gives no delay. From attempt 33 on the factor stays at 4'294'967'295, the 32-bit maximum.
TEST(BackoffPolicy, DelayForAttempt) {
    const struct {
        const char* name;
        BackoffPolicy policy;
        std::vector<Attempt> attempts;
    } cases[] = {
        {"the backoff check's policy", {s(10), s(30), 5}, {{0, {}}, {1, s(10)}, {2, s(20)}, {3, s(30)}, {4, s(30)}}},
        {"the service's policy",
         {s(15), s(120), 3},
         {{1, s(15)}, {2, s(30)}, {3, s(60)}, {4, s(120)}, {5, s(120)}, {UINT32_MAX, s(120)}}},
        {"fractional base", {Duration{1, 500'000'000}, s(10), 0}, {{1, Duration{1, 500'000'000}}, {2, s(3)}, {3, s(6)}, {4, s(10)}}},
        {"zero base", {Duration{}, s(10), 0}, {{0, {}}, {1, {}}, {33, {}}, {UINT32_MAX, {}}}},
        {"cap below the base", {s(50), s(20), 0}, {{0, {}}, {1, s(20)}, {2, s(20)}, {40, s(20)}}},
        {"no cap, factor saturates",
         {s(1), Duration::max(), 0},
         {{32, s(2'147'483'648)}, {33, s(4'294'967'295)}, {UINT32_MAX, s(4'294'967'295)}}},
        // The product saturates to the cap itself, which is returned unchanged.
        {"product saturates", {s(9'223'372'036'854'775'808ULL), Duration::max(), 0}, {{1, s(9'223'372'036'854'775'808ULL)}, {2, Duration::max()}}},
    };
    for (const auto& c : cases) {
        for (const Attempt& a : c.attempts) {
            SCOPED_TRACE(std::string(c.name) + ", attempt " + std::to_string(a.attempt));
            EXPECT_EQ(delay_for_attempt(c.policy, a.attempt), a.expected);
        }
    }
}

TEST(BackoffPolicy, CountTravelsWithACopyAndIsNotRead) {
    const BackoffPolicy policy{s(10), s(30), 5};
    const BackoffPolicy copy = policy;
    EXPECT_EQ(copy.count, 5U);
    const BackoffPolicy other_count{s(10), s(30), 0};
    // The two policies differ in count alone, so a delay that depended on it would show up as a
    // mismatch.
    for (std::uint32_t attempt = 0; attempt < 6; ++attempt) {
        EXPECT_EQ(delay_for_attempt(copy, attempt), delay_for_attempt(other_count, attempt));
    }
}

}  // namespace
}  // namespace brimlet::service
