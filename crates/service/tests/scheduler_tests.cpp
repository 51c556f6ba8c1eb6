#include <cstdint>

#include <brimlet/assert.hpp>
#include <brimlet/check.hpp>
#include <brimlet/service/runtime/startup.hpp>

using namespace brimlet::service;
using brimlet::assert_equal;
constexpr int backoff_line = __LINE__; void scheduler_backoff_grows_delay_with_caps() {
    const BackoffPolicy policy{
        .base_delay = Duration::from_seconds(10),
        .max_delay = Duration::from_seconds(30),
        .count = 5,
    };
    assert_equal(delay_for_attempt(policy, 1), Duration::from_seconds(10));
    assert_equal(delay_for_attempt(policy, 2), Duration::from_seconds(20));
    assert_equal(delay_for_attempt(policy, 3), Duration::from_seconds(30));
    assert_equal(delay_for_attempt(policy, 4), Duration::from_seconds(30));
}

// Fixed time points, not the wall clock: the outcome does not depend on when it runs.
constexpr int stale_line = __LINE__; void sync_status_policy_only_marks_stale_after_12_hours() {
    const TimePoint started = plus(unix_epoch, Duration::from_seconds(1'000));
    SyncStatusPolicy policy(Duration::from_seconds(43'200));
    policy.record_success(started);

    const SyncSnapshot first = policy.evaluate(plus(started, Duration::from_seconds(43'199)));
    assert_equal(first.status, SyncStatus::Healthy);

    const SyncSnapshot second = policy.evaluate(plus(started, Duration::from_seconds(43'201)));
    assert_equal(second.status, SyncStatus::Stale);
}

// The first half uses no clock; the runtime in the second half reads the wall clock.
constexpr int interval_line = __LINE__; void scheduler_tests_adapts_interval_and_runtime_exposes_sync_health() {
    Scheduler scheduler(SchedulerConfig{
        .backoff = BackoffPolicy{
            .base_delay = Duration::from_seconds(15),
            .max_delay = Duration::from_seconds(120),
            .count = 3,
        },
        .base_interval = Duration::from_seconds(300),
        .min_interval = Duration::from_seconds(240),
        .max_interval = Duration::from_seconds(900),
    });
    assert_equal(current(scheduler), Duration::from_seconds(300));
    on_failure(scheduler, 1);
    assert_equal(current(scheduler), Duration::from_seconds(315));
    on_success(scheduler);
    assert_equal(current(scheduler), Duration::from_seconds(285));

    ServiceRuntime runtime;
    assert_equal(runtime.health().status, "starting");
    runtime.mark_ready();
    assert_equal(runtime.sync_status_name(), "healthy");
    runtime.count_event_two();
    runtime.count_event_one();
    assert_equal(runtime.event_count(), std::uint64_t{2});
}

namespace {

constexpr std::string_view source_path = "crates/service/tests/scheduler_tests";

// One entry per check, in ascending order of the names (not of the source lines). Each
// line is the one of the check's name in this file, taken by `__LINE__` in front of it;
// the start column is the fixed 4 that the listings and reports have always shown.
constexpr brimlet::CheckDescriptor integration_check(std::string_view name, std::uint64_t line,
                                                     brimlet::CheckFn function) {
    return {
        .name = name,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = source_path,
        .start_line = line,
        .start_col = 4,
        .end_line = line,
        .end_col = 4 + name.size(),
        .should_panic = brimlet::ShouldPanic::no(),
        .expects_compile_failure = false,
        .compile_only = false,
        .kind = brimlet::CheckKind::Integration,
        .function = function,
    };
}

const brimlet::CheckDescriptor registry[] = {
    integration_check("scheduler_backoff_grows_delay_with_caps", backoff_line,
                      brimlet::check_fn<scheduler_backoff_grows_delay_with_caps>),
    integration_check("scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", interval_line,
                      brimlet::check_fn<scheduler_tests_adapts_interval_and_runtime_exposes_sync_health>),
    integration_check("sync_status_policy_only_marks_stale_after_12_hours", stale_line,
                      brimlet::check_fn<sync_status_policy_only_marks_stale_after_12_hours>),
};

}  // namespace

int main() {
    brimlet::run_static_checks(registry);
}
