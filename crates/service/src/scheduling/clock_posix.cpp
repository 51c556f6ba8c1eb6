#include <brimlet/service/scheduling/time_point.hpp>

#include <ctime>

namespace brimlet::service {

// The realtime clock counts from 1970; the tick count of that instant is added.
TimePoint TimePoint::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return {unix_epoch.ticks + static_cast<std::int64_t>(ts.tv_sec) * ticks_per_second +
            ts.tv_nsec / 100};
}

}  // namespace brimlet::service
