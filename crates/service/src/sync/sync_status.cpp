/*
 * Derives the health of a sync from the age of its last success. A policy starts Degraded with an
 * error text, record_success makes it Healthy and clears the error, and evaluate reports Stale on
 * a copy once the age exceeds the threshold, so staleness is not stored.
 */
#include <brimlet/service/sync/sync_status.hpp>

namespace brimlet::service {

std::string_view short_name(SyncStatus status) noexcept {
    switch (status) {
        case SyncStatus::Healthy: return "healthy";
        case SyncStatus::Degraded: return "degraded";
        case SyncStatus::Stale: return "stale";
    }
    return "unknown";
}

std::string debug_text(SyncStatus status) {
    switch (status) {
        case SyncStatus::Healthy: return "Healthy";
        case SyncStatus::Degraded: return "Degraded";
        case SyncStatus::Stale: return "Stale";
    }
    return "Unknown";
}

SyncStatusPolicy::SyncStatusPolicy(Duration stale_after)
    : snapshot_{std::string{"sync has not run yet"}, std::nullopt, SyncStatus::Degraded},
      stale_after_(stale_after) {}

void SyncStatusPolicy::record_success(TimePoint at) {
    snapshot_.last_success = at;
    snapshot_.last_error.reset();
    snapshot_.status = SyncStatus::Healthy;
}

SyncSnapshot SyncStatusPolicy::evaluate(TimePoint t) const {
    SyncSnapshot copy = snapshot_;
    if (copy.last_success) {
        const Elapsed elapsed = elapsed_since(t, *copy.last_success);
        // If t lies before the last success, elapsed holds TimeAhead, get_if gives null and the
        // stored status stands.
        const auto* since = std::get_if<Duration>(&elapsed);
        if (since != nullptr && *since > stale_after_) copy.status = SyncStatus::Stale;
    }
    return copy;
}

}  // namespace brimlet::service
