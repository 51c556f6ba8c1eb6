/*
 * Runs sequences of failures and successes through a Scheduler and checks the interval after each
 * step. Each case names a configuration and its steps, and the loop turns a step into a call of
 * on_failure or on_success. The cases concentrate on intervals at or outside the limits, where a
 * failure applies only the ceiling and a success only the floor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <brimlet/service/scheduling/scheduler.hpp>
#include "stop_expectations.hpp"

namespace brimlet::service {
namespace {

Duration s(std::uint64_t seconds) { return Duration::from_seconds(seconds); }

SchedulerConfig config(Duration base, Duration min, Duration max) {
    // With this backoff, attempts 1 to 5 add 15, 30, 60, 120 and 120 s.
    return SchedulerConfig{BackoffPolicy{s(15), s(120), 3}, base, min, max};
}

// The configuration the service runs with.
const SchedulerConfig service_config = config(s(300), s(240), s(900));

// One step of a sequence: a failure with its attempt number, or a success.
struct Step {
    // Empty means a success. Attempt 0 is a valid failure, so the test must be for presence, not
    // for a nonzero number.
    std::optional<std::uint32_t> failed_attempt;
    Duration expected;
};

Step failure(std::uint32_t attempt, Duration expected) { return {attempt, expected}; }
Step success(Duration expected) { return {std::nullopt, expected}; }

// In the first case 300 s grows by 15 to 315, then shrinks by 30 to 285 and 255; the next step
// would give 225, so the floor of 240 holds. A start below the floor behaves differently: 100 s
// rises only to 115 and 130 through failures, and the success computes 100 and jumps up to 240.
TEST(Scheduler, Sequences) {
    const struct {
        const char* name;
        SchedulerConfig config;
        std::vector<Step> steps;
    } cases[] = {
        {"grows by the delay, shrinks by 30 s to the floor",
         service_config,
         {failure(1, s(315)), success(s(285)), success(s(255)), success(s(240)), success(s(240))}},
        {"attempt 4: the delay is 120 s", service_config, {failure(4, s(420))}},
        {"attempt 5: the delay is capped at 120 s", service_config, {failure(5, s(420))}},
        {"the interval is capped at the maximum", config(s(850), s(240), s(900)), {failure(4, s(900)), failure(1, s(900))}},
        {"attempt 0 adds nothing but applies the ceiling", config(s(1'000), s(240), s(900)), {failure(0, s(900))}},
        {"above the ceiling, any attempt gives the ceiling", config(s(1'000), s(240), s(900)), {failure(7, s(900))}},
        {"above the ceiling, a success only takes the step", config(s(1'000), s(240), s(900)), {success(s(970))}},
        {"under 30 s a success gives the floor", config(s(20), s(5), s(900)), {success(s(5))}},
        {"under 30 s with a zero floor", config(Duration{29, 999'999'999}, Duration{}, s(900)), {success(Duration{})}},
        {"the maximum duration saturates to the ceiling", config(Duration::max(), s(240), s(900)), {failure(1, s(900))}},
        {"the maximum duration without a ceiling stays", config(Duration::max(), s(240), Duration::max()), {failure(3, Duration::max())}},
        {"below the floor stays below through failures",
         config(s(100), s(240), s(900)),
         {failure(1, s(115)), failure(1, s(130)), success(s(240))}},
        {"fractions are kept", config(Duration{300, 500'000'000}, s(240), s(900)), {success(Duration{270, 500'000'000}), failure(1, Duration{285, 500'000'000})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler scheduler(c.config);
        // The starting interval is taken as given, even outside the limits: a base of 1'000 s with
        // a ceiling of 900 s stays at 1'000 until the first step.
        EXPECT_EQ(current(scheduler), c.config.base_interval);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            const Duration returned =
                step.failed_attempt ? on_failure(scheduler, *step.failed_attempt) : on_success(scheduler);
            EXPECT_EQ(returned, step.expected);
            // The returned value and the stored interval must agree, since the next step starts
            // from the stored one.
            EXPECT_EQ(current(scheduler), step.expected);
        }
    }
}

}  // namespace
}  // namespace brimlet::service
