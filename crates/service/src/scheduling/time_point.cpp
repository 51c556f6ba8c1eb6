/*
 * Adds a duration to an instant counted in 100 ns ticks, and measures the gap between two
 * instants. An addition whose result leaves the signed 64-bit tick range ends in a fatal stop. The
 * gap needs no such guard, and its type tells the direction: a plain Duration forward, TimeAhead
 * backward.
 */
#include <brimlet/service/scheduling/time_point.hpp>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::service {
namespace {

constexpr const char* overflow_message = "overflow when adding duration to instant";

Duration from_ticks(std::uint64_t ticks) noexcept {
    Duration d;
    d.seconds = ticks / ticks_per_second;
    d.nanoseconds = static_cast<std::uint32_t>(ticks % ticks_per_second) * 100;
    return d;
}

}  // namespace

TimePoint plus(TimePoint t, Duration d) {
    std::uint64_t amount = 0;
    // A part below one tick is dropped: 150 ns adds one tick. The INT64_MAX test keeps the later
    // cast from turning a large amount negative.
    if (__builtin_mul_overflow(d.seconds, std::uint64_t{ticks_per_second}, &amount) ||
        __builtin_add_overflow(amount, std::uint64_t{d.nanoseconds / 100}, &amount) ||
        amount > static_cast<std::uint64_t>(INT64_MAX)) {
        fatal_stop(overflow_message);
    }
    TimePoint result;
    if (__builtin_add_overflow(t.ticks, static_cast<std::int64_t>(amount), &result.ticks)) {
        fatal_stop(overflow_message);
    }
    return result;
}

Elapsed elapsed_since(TimePoint later, TimePoint earlier) noexcept {
    // Unsigned subtraction gives the exact difference even across the whole signed range.
    const auto l = static_cast<std::uint64_t>(later.ticks);
    const auto e = static_cast<std::uint64_t>(earlier.ticks);
    if (later.ticks >= earlier.ticks) return from_ticks(l - e);
    return TimeAhead{from_ticks(e - l)};
}

}  // namespace brimlet::service
