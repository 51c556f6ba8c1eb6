/*
 * Checks the state a ServiceRuntime exposes: health, sync status, scheduler settings and the event
 * counter. A new runtime reports starting and degraded, and mark_ready moves both to their good
 * values without touching the counter. The counter tests begin from a chosen value, which brings
 * the 64-bit limit within reach of a single call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <brimlet/service/runtime/startup.hpp>
#include "stop_expectations.hpp"

namespace brimlet::service {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

TEST(ServiceRuntime, StartsUpStartingAndDegraded) {
    const ServiceRuntime runtime;
    EXPECT_EQ(runtime.health().status, "starting");
    EXPECT_EQ(runtime.health().service, "brimlet-service");
    EXPECT_EQ(runtime.sync_status_name(), "degraded");
    EXPECT_EQ(runtime.event_count(), 0U);
}

// These numbers are the service's working settings, so a deliberate change to them has to be made
// here as well.
TEST(ServiceRuntime, SchedulerHasTheServiceConfiguration) {
    const ServiceRuntime runtime;
    const Scheduler& scheduler = runtime.scheduler();
    EXPECT_EQ(current(scheduler), Duration::from_seconds(300));
    EXPECT_EQ(scheduler.config.min_interval, Duration::from_seconds(240));
    EXPECT_EQ(scheduler.config.max_interval, Duration::from_seconds(900));
    EXPECT_EQ(scheduler.config.backoff.base_delay, Duration::from_seconds(15));
    EXPECT_EQ(scheduler.config.backoff.max_delay, Duration::from_seconds(120));
    EXPECT_EQ(scheduler.config.backoff.count, 3U);
}

// Readiness and sync health change together in one call, and a repeated call must leave both as
// they are.
TEST(ServiceRuntime, ReadyAfterMarkReady) {
    ServiceRuntime runtime;
    runtime.mark_ready();
    EXPECT_EQ(runtime.health().status, "ok");
    EXPECT_EQ(runtime.health().service, "brimlet-service");
    EXPECT_EQ(runtime.sync_status_name(), "healthy");
    // Again: a new success at the new time, and nothing moves back.
    runtime.mark_ready();
    EXPECT_EQ(runtime.health().status, "ok");
    EXPECT_EQ(runtime.sync_status_name(), "healthy");
    EXPECT_EQ(runtime.event_count(), 0U);
}

// Selects which of the two counting methods a table row calls.
enum class Count { One, Two };

// Both methods feed the same counter, so a mixed sequence adds up: two then one gives 2. The last
// row shows that UINT64_MAX itself can still be reached; only the step after it overflows.
TEST(ServiceRuntime, EachCountAddsExactlyOne) {
    const struct {
        const char* name;
        std::uint64_t start;
        std::vector<Count> calls;
        std::uint64_t expected;
    } cases[] = {
        {"one", 0, {Count::One}, 1},
        {"two", 0, {Count::Two}, 1},
        {"two then one", 0, {Count::Two, Count::One}, 2},
        {"many", 0, {Count::One, Count::One, Count::Two, Count::One, Count::Two}, 5},
        {"from a running count", 41, {Count::Two}, 42},
        {"up to the last value", UINT64_MAX - 1, {Count::One}, UINT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRuntime runtime = ServiceRuntime::with_event_count(c.start);
        // Without the right start value the final comparison would mean nothing, so the test ends
        // here if it differs.
        ASSERT_EQ(runtime.event_count(), c.start);
        for (const Count call : c.calls) {
            call == Count::One ? runtime.count_event_one() : runtime.count_event_two();
        }
        EXPECT_EQ(runtime.event_count(), c.expected);
    }
}

class ServiceRuntimeStops : public SilentStops {};

// From UINT64_MAX either counting method must stop instead of wrapping to 0.
TEST_F(ServiceRuntimeStops, CounterOverflowStopsAtTheSharedStep) {
    const struct {
        const char* name;
        Count call;
    } cases[] = {{"count_event_one", Count::One}, {"count_event_two", Count::Two}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRuntime runtime = ServiceRuntime::with_event_count(UINT64_MAX);
        const auto stop = stop_of([&] { c.call == Count::One ? runtime.count_event_one() : runtime.count_event_two(); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->message(), "attempt to add with overflow");
        // The whole location is compared, and both methods must report the same one, which shows
        // that the overflow is caught in a step they share.
        EXPECT_EQ(stop->location(), (SourceLocation{"crates/service/src/runtime/startup", 93, 9}));
        // The failed addition must leave the counter at its old value.
        EXPECT_EQ(runtime.event_count(), UINT64_MAX);
    }
    EXPECT_EQ(reported_stops().size(), 2u);
}

}  // namespace
}  // namespace brimlet::service
