#include <brimlet/service/scheduling/time_point.hpp>

#include <windows.h>

namespace brimlet::service {

// The system time as a file time is exactly a TimePoint: 100-ns ticks since 1601-01-01
// UTC. The precise form reads the clock itself rather than its last timer tick.
TimePoint TimePoint::now() noexcept {
    FILETIME time;
    ::GetSystemTimePreciseAsFileTime(&time);
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return {static_cast<std::int64_t>(ticks)};
}

}  // namespace brimlet::service
