#include <brimlet/service/runtime/startup.hpp>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::service {
namespace {

// An unsigned count whose arithmetic stops fatally instead of wrapping, reporting the
// place where the guarded expression begins.
struct Checked {
    std::uint64_t value;
    SourceLocation where;

    friend Checked operator*(Checked a, std::uint64_t b) {
        if (__builtin_mul_overflow(a.value, b, &a.value)) fatal_stop("attempt to multiply with overflow", a.where);
        return a;
    }
    friend Checked operator+(Checked a, std::uint64_t b) {
        if (__builtin_add_overflow(a.value, b, &a.value)) fatal_stop("attempt to add with overflow", a.where);
        return a;
    }
};

Checked checked(std::uint64_t value, SourceLocation where = SourceLocation::current(sizeof("checked") - 1)) {
    return {value, where};
}

SyncStatusPolicy make_sync_policy() {
    // Twelve hours; each multiplication is guarded, though these constants cannot overflow.
    const Duration twelve_hour_limit = Duration::from_seconds((checked(12) * 60 * 60).value);
    return SyncStatusPolicy(twelve_hour_limit);
}

// The fixed configuration of the service's poll scheduler.
SchedulerConfig scheduler_config() noexcept {
    SchedulerConfig config;
    config.backoff = BackoffPolicy{Duration::from_seconds(15), Duration::from_seconds(120), 3};
    config.base_interval = Duration::from_seconds(300);
    config.min_interval = Duration::from_seconds(240);
    config.max_interval = Duration::from_seconds(900);
    return config;
}

constexpr std::string_view service_name = "brimlet-service";

}  // namespace

// The service runtime has two states, starting and ready: mark_ready moves to ready and
// nothing moves back. Its configuration is fixed here rather than read from anywhere:
//
//   scheduler    base 300 s, floor 240 s, ceiling 900 s
//   backoff      base delay 15 s, maximum delay 120 s, count 3
//   sync health  stale once the last success lies more than 12 hours back
//   events       a 64-bit counter that stops rather than wraps
//
// Fatal stops of this file report the place of their guard, so the two guarded
// expressions below keep their positions in the file.

ServiceRuntime::ServiceRuntime() : sync_policy_(make_sync_policy()), scheduler_(scheduler_config()) {}

ServiceRuntime ServiceRuntime::with_event_count(std::uint64_t events) {
    ServiceRuntime runtime;
    runtime.events_ = events;
    return runtime;
}

void ServiceRuntime::mark_ready() {
    // Ready first, then the clock: a later call replaces the success time and makes
    // the recorded status Healthy again.
    ready_ = true;
    const TimePoint at = TimePoint::now();
    sync_policy_.record_success(at);
}

HealthReport ServiceRuntime::health() const noexcept {
    return {ready_ ? "ok" : "starting", service_name};
}

// Reads the clock again: the status may have turned stale since mark_ready, or read as
// healthy when the clock was set back (a success in the future counts as no time).
std::string_view ServiceRuntime::sync_status_name() const {
    const SyncSnapshot snapshot = sync_policy_.evaluate(TimePoint::now());
    return short_name(snapshot.status);
}

void ServiceRuntime::count_event_one() { increment_events(); }

void ServiceRuntime::count_event_two() { increment_events(); }

// Both counting operations share this step, so an overflow reports one place.
void ServiceRuntime::increment_events() {
    const Checked next =
        checked(events_) + 1;
    events_ = next.value;
}

}  // namespace brimlet::service
