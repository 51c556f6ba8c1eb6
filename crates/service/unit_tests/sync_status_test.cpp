/*
 * Checks the names of the sync states and the policy that derives them from the last success. The
 * tests pass fixed instants around one success time, so no clock is involved. They cover the state
 * before a success, the exact staleness threshold, replacement of the success time, and the
 * independence of snapshots from the policy that made them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stop_expectations.hpp"
#include <brimlet/service/sync/sync_status.hpp>

namespace brimlet::service {
namespace {

constexpr const char* not_run_yet = "sync has not run yet";

Duration s(std::uint64_t seconds) { return Duration::from_seconds(seconds); }
// Moves an instant back, which plus cannot do because its duration is unsigned. The subtraction
// works on raw ticks without a range check, so the result must stay within the signed 64-bit
// range.
TimePoint before(TimePoint t, std::int64_t seconds) { return {t.ticks - seconds * ticks_per_second}; }

const TimePoint success_time = plus(unix_epoch, s(1'000));

// Pins the numeric values and the one-byte size along with the two spellings: short_name gives
// lower case, debug_text a capital first letter.
TEST(SyncStatus, NamesAndRenderings) {
    const struct {
        SyncStatus status;
        std::uint8_t value;
        const char* short_name;
        const char* rendering;
    } cases[] = {
        {SyncStatus::Healthy, 0, "healthy", "Healthy"},
        {SyncStatus::Degraded, 1, "degraded", "Degraded"},
        {SyncStatus::Stale, 2, "stale", "Stale"},
    };
    static_assert(sizeof(SyncStatus) == 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rendering);
        EXPECT_EQ(static_cast<std::uint8_t>(c.status), c.value);
        EXPECT_EQ(short_name(c.status), c.short_name);
        EXPECT_EQ(debug_text(c.status), c.rendering);
    }
}

// The full initial state: degraded, with the error text and no success time. It is shared by the
// tests that look at a policy before its first success.
void expect_not_run_yet(const SyncSnapshot& snapshot) {
    EXPECT_EQ(snapshot.status, SyncStatus::Degraded);
    EXPECT_EQ(snapshot.last_error, std::optional<std::string>{not_run_yet});
    EXPECT_FALSE(snapshot.last_success.has_value());
}

TEST(SyncStatusPolicy, BeforeAnySuccessEvaluatesAsDegraded) {
    const SyncStatusPolicy policy(s(43'200));
    expect_not_run_yet(policy.snapshot());
    EXPECT_EQ(policy.stale_after(), s(43'200));
    // The probes include both ends of the tick range. Without a success there is no age to
    // compute, so even these must leave the initial state unchanged.
    const TimePoint probes[] = {TimePoint{INT64_MIN}, unix_epoch, plus(unix_epoch, s(10'000'000'000)),
                                TimePoint{INT64_MAX}};
    for (const TimePoint t : probes) {
        SCOPED_TRACE(t.ticks);
        expect_not_run_yet(policy.evaluate(t));
    }
}

TEST(SyncStatusPolicy, RecordSuccessClearsTheErrorAndStoresTheTime) {
    SyncStatusPolicy policy(s(43'200));
    policy.record_success(success_time);
    EXPECT_EQ(policy.snapshot().status, SyncStatus::Healthy);
    EXPECT_FALSE(policy.snapshot().last_error.has_value());
    EXPECT_EQ(policy.snapshot().last_success, std::optional<TimePoint>{success_time});
}

// An age equal to the threshold is still healthy; one tick of 100 ns more is stale. A threshold of
// 10 s and 50 ns falls between two ticks: 100'000'000 ticks are exactly 10 s and lie inside, while
// the next tick makes 10 s and 100 ns and lies past it. A time before the success is never stale,
// not even with a zero threshold.
TEST(SyncStatusPolicy, StaleOnlyStrictlyPastTheThreshold) {
    const struct {
        const char* name;
        Duration threshold;
        TimePoint at;
        SyncStatus expected;
    } cases[] = {
        {"1 s before the threshold", s(43'200), plus(success_time, s(43'199)), SyncStatus::Healthy},
        {"exactly the threshold", s(43'200), plus(success_time, s(43'200)), SyncStatus::Healthy},
        {"100 ns past the threshold", s(43'200), plus(success_time, Duration{43'200, 100}), SyncStatus::Stale},
        {"1 s past the threshold", s(43'200), plus(success_time, s(43'201)), SyncStatus::Stale},
        {"a success in the future", s(43'200), before(success_time, 1), SyncStatus::Healthy},
        {"a success far in the future", s(43'200), TimePoint{INT64_MIN}, SyncStatus::Healthy},
        {"zero threshold, at the success", Duration{}, success_time, SyncStatus::Healthy},
        {"zero threshold, one tick later", Duration{}, TimePoint{success_time.ticks + 1}, SyncStatus::Stale},
        {"zero threshold, before the success", Duration{}, before(success_time, 1), SyncStatus::Healthy},
        {"threshold with nanoseconds, inside", Duration{10, 50}, TimePoint{success_time.ticks + 100'000'000}, SyncStatus::Healthy},
        {"threshold with nanoseconds, past", Duration{10, 50}, TimePoint{success_time.ticks + 100'000'001}, SyncStatus::Stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncStatusPolicy policy(c.threshold);
        policy.record_success(success_time);
        const SyncSnapshot snapshot = policy.evaluate(c.at);
        EXPECT_EQ(snapshot.status, c.expected);
        // Staleness changes the status alone: the success time stays and no error text appears.
        EXPECT_EQ(snapshot.last_success, std::optional<TimePoint>{success_time});
        EXPECT_FALSE(snapshot.last_error.has_value());
    }
}

// The order matters: the stale evaluation comes first, so a status written back to the policy
// would show in both checks after it.
TEST(SyncStatusPolicy, EvaluateStoresNothing) {
    SyncStatusPolicy policy(s(43'200));
    policy.record_success(success_time);
    ASSERT_EQ(policy.evaluate(plus(success_time, s(43'201))).status, SyncStatus::Stale);
    EXPECT_EQ(policy.snapshot().status, SyncStatus::Healthy);
    EXPECT_EQ(policy.evaluate(plus(success_time, s(60))).status, SyncStatus::Healthy);
}

// The most recent call wins, not the latest time. In the second case the success time moves back
// by 100 s, so the probe is 43'250 s after it and past the threshold of 43'200 s, although it is
// only 43'150 s after the first success.
TEST(SyncStatusPolicy, ALaterRecordReplacesTheSuccessTime) {
    const struct {
        const char* name;
        TimePoint second;
        TimePoint probe;
        SyncStatus expected;
    } cases[] = {
        // 43 201 s after the first success, but only 1 s after the second.
        {"a later success", plus(success_time, s(43'200)), plus(success_time, s(43'201)), SyncStatus::Healthy},
        // Healthy against the first success, stale against the earlier second one.
        {"an earlier success", before(success_time, 100), plus(success_time, s(43'150)), SyncStatus::Stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncStatusPolicy policy(s(43'200));
        policy.record_success(success_time);
        policy.record_success(c.second);
        EXPECT_EQ(policy.snapshot().last_success, std::optional<TimePoint>{c.second});
        EXPECT_EQ(policy.evaluate(c.probe).status, c.expected);
    }
}

// The snapshot owns its copy of the error text: it must outlive the policy and must not
// see the policy's later changes.
TEST(SyncStatusPolicy, ASnapshotSurvivesThePolicy) {
    // Held by pointer so that the policy can be destroyed in the middle of the test, before the
    // snapshots are read.
    auto policy = std::make_unique<SyncStatusPolicy>(s(43'200));
    const SyncSnapshot before_success = policy->evaluate(success_time);
    policy->record_success(success_time);
    const SyncSnapshot stale = policy->evaluate(plus(success_time, s(50'000)));
    // Moves the policy's success time by 50'000 s; the stale snapshot must keep the first one.
    policy->record_success(plus(success_time, s(50'000)));
    policy.reset();

    // This snapshot was taken before the first success, so it must still hold the error text that
    // record_success cleared in the policy.
    expect_not_run_yet(before_success);
    EXPECT_EQ(stale.status, SyncStatus::Stale);
    EXPECT_EQ(stale.last_success, std::optional<TimePoint>{success_time});
    EXPECT_FALSE(stale.last_error.has_value());
}

}  // namespace
}  // namespace brimlet::service
