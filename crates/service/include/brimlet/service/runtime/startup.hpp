#pragma once

#include <cstdint>
#include <string_view>

#include <brimlet/service/scheduling/scheduler.hpp>
#include <brimlet/service/sync/sync_status.hpp>

namespace brimlet::service {

struct HealthReport {
    std::string_view status;   // "starting" until start-up is marked finished, then "ok"
    std::string_view service;  // always "brimlet-service"
};

// The service's record during and after start-up, built with a fixed configuration:
// a poll scheduler and a sync status policy that turns stale after 12 hours.
class ServiceRuntime {
public:
    ServiceRuntime();

    // Marks start-up finished and records a sync success at the current time.
    void mark_ready();
    HealthReport health() const noexcept;
    // The short name of the sync status at the current time.
    std::string_view sync_status_name() const;

    // Two entry points with one effect; the counter overflowing is a fatal stop.
    void count_event_one();
    void count_event_two();
    std::uint64_t event_count() const noexcept { return events_; }

    const Scheduler& scheduler() const noexcept { return scheduler_; }

    // A runtime whose counter already holds `events`, as one that has run for a while.
    static ServiceRuntime with_event_count(std::uint64_t events);

private:
    void increment_events();

    SyncStatusPolicy sync_policy_;
    Scheduler scheduler_;
    std::uint64_t events_ = 0;
    bool ready_ = false;
};

}  // namespace brimlet::service
