/*
 * Gives GoogleTest readable text for durations, instants and sync statuses in failure messages.
 * The overloads must stay in the namespace of these types, because GoogleTest finds PrintTo by
 * argument-dependent lookup.
 */
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include <brimlet/service/scheduling/duration.hpp>
#include <brimlet/service/scheduling/time_point.hpp>
#include <brimlet/service/sync/sync_status.hpp>
#include "test_support/stops.hpp"

namespace brimlet::service {

// Readable failure output for the value types under test.
inline void PrintTo(const Duration& d, std::ostream* os) {
    *os << debug_text(d) << " (" << d.seconds << " s, " << d.nanoseconds << " ns)";
}
inline void PrintTo(const TimePoint& t, std::ostream* os) { *os << t.ticks << " ticks"; }
inline void PrintTo(SyncStatus status, std::ostream* os) { *os << debug_text(status); }

}  // namespace brimlet::service
