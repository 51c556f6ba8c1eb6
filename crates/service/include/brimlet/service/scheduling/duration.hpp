#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace brimlet::service {

// A non-negative span of time. Every operation keeps `nanoseconds` below one second;
// the arithmetic saturates instead of failing.
struct Duration {
    static constexpr std::uint32_t nanos_per_second = 1'000'000'000;

    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    constexpr Duration() = default;
    // Normalises a nanosecond count of a second or more into whole seconds; a carry
    // that overflows the seconds is a fatal stop.
    Duration(std::uint64_t seconds, std::uint32_t nanoseconds);

    static constexpr Duration from_seconds(std::uint64_t s) noexcept {
        Duration d;
        d.seconds = s;
        return d;
    }
    static constexpr Duration zero() noexcept { return {}; }
    static constexpr Duration max() noexcept {
        Duration d;
        d.seconds = UINT64_MAX;
        d.nanoseconds = nanos_per_second - 1;
        return d;
    }

    // Ordered by seconds, then nanoseconds: `a < b` reads "a is shorter than b".
    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

Duration saturating_add(Duration a, Duration b) noexcept;
Duration saturating_sub(Duration a, Duration b) noexcept;
Duration saturating_mul(Duration a, std::uint32_t factor) noexcept;

// base to the power exponent, or UINT32_MAX when the true power does not fit.
std::uint32_t saturating_pow(std::uint32_t base, std::uint32_t exponent) noexcept;

// The diagnostic rendering used by assertion messages: 10s, 1.5s, 1.000001ms, 1µs, 0ns.
std::string debug_text(Duration d);

}  // namespace brimlet::service
