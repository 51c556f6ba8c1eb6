#pragma once

#include <compare>
#include <cstdint>
#include <variant>

#include <brimlet/service/scheduling/duration.hpp>

namespace brimlet::service {

// A wall-clock instant in 100-ns ticks since 1601-01-01 00:00:00 UTC.
struct TimePoint {
    std::int64_t ticks = 0;

    // The current calendar time from the most precise system clock.
    static TimePoint now() noexcept;

    friend constexpr auto operator<=>(const TimePoint&, const TimePoint&) = default;
};

inline constexpr std::int64_t ticks_per_second = 10'000'000;
inline constexpr TimePoint unix_epoch{116'444'736'000'000'000};

// The instant d after t, to the tick (what lies below 100 ns is dropped). Overflow is a
// fatal stop.
TimePoint plus(TimePoint t, Duration d);

// The error of elapsed_since: `earlier` lies this much after `later`.
struct TimeAhead {
    Duration by;
};
using Elapsed = std::variant<Duration, TimeAhead>;

// The span from earlier to later, or by how much earlier lies after later. Never stops.
Elapsed elapsed_since(TimePoint later, TimePoint earlier) noexcept;

}  // namespace brimlet::service
