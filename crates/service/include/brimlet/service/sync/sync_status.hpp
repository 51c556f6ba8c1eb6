#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brimlet/service/scheduling/duration.hpp>
#include <brimlet/service/scheduling/time_point.hpp>

namespace brimlet::service {

enum class SyncStatus : std::uint8_t { Healthy = 0, Degraded = 1, Stale = 2 };

// "healthy", "degraded", "stale".
std::string_view short_name(SyncStatus status) noexcept;
// "Healthy", "Degraded", "Stale": the rendering in assertion messages.
std::string debug_text(SyncStatus status);

struct SyncSnapshot {
    std::optional<std::string> last_error;
    std::optional<TimePoint> last_success;
    SyncStatus status = SyncStatus::Degraded;
};

// What is known of the background sync, and its status at a given time: a success that
// lies longer ago than `stale_after` reads as Stale. Stale is never stored; it exists
// only in the snapshots that evaluate returns.
class SyncStatusPolicy {
public:
    explicit SyncStatusPolicy(Duration stale_after);

    void record_success(TimePoint at);
    // A copy of the stored snapshot, marked Stale when the success is too old at t. A
    // success that lies after t counts as no elapsed time.
    SyncSnapshot evaluate(TimePoint t) const;

    const SyncSnapshot& snapshot() const noexcept { return snapshot_; }
    Duration stale_after() const noexcept { return stale_after_; }

private:
    SyncSnapshot snapshot_;
    Duration stale_after_;
};

}  // namespace brimlet::service
