/*
 * Implements Duration's normalising constructor, its saturating arithmetic and its text form. The
 * arithmetic relies on operands whose nanoseconds are below one second and returns results of the
 * same kind; too large becomes Duration::max(), below zero becomes zero. Only the constructor can
 * stop fatally.
 */
#include <brimlet/service/scheduling/duration.hpp>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::service {
namespace {

constexpr std::uint32_t nanos = Duration::nanos_per_second;

// Sets the fields directly, bypassing the constructor and its possible fatal stop. The caller must
// pass nanoseconds already below one second.
Duration exact(std::uint64_t seconds, std::uint32_t nanoseconds) noexcept {
    Duration d;
    d.seconds = seconds;
    d.nanoseconds = nanoseconds;
    return d;
}

void append_unit(std::string& text, std::uint64_t whole, std::uint32_t fraction, int digits,
                 const char* unit) {
    text += std::to_string(whole);
    if (fraction != 0) {
        std::string frac = std::to_string(fraction);
        // Restores the leading zeros that to_string drops, then cuts trailing ones: with 6 digits,
        // 1 becomes "000001", and with 9 digits, 500000000 becomes "5". The fraction must not have
        // more than `digits` digits, or the subtraction wraps.
        frac.insert(0, static_cast<std::size_t>(digits) - frac.size(), '0');
        frac.erase(frac.find_last_not_of('0') + 1);
        text += '.';
        text += frac;
    }
    text += unit;
}

}  // namespace

Duration::Duration(std::uint64_t s, std::uint32_t n) : seconds(s), nanoseconds(n) {
    if (n < nanos) return;
    // At most 4, as a 32-bit count ends at 4,294,967,295. For 1 s and 2,500,000,000 ns the carry
    // is 2, giving 3 s and 500,000,000 ns.
    const std::uint64_t carry = n / nanos;
    if (__builtin_add_overflow(s, carry, &seconds)) fatal_stop("overflow in Duration::new");
    nanoseconds = n % nanos;
}

Duration saturating_add(Duration a, Duration b) noexcept {
    std::uint64_t seconds = 0;
    if (__builtin_add_overflow(a.seconds, b.seconds, &seconds)) return Duration::max();
    // Two counts below one second add up to less than two, which fits 32 bits and needs at most
    // one carry.
    std::uint32_t nanoseconds = a.nanoseconds + b.nanoseconds;
    if (nanoseconds >= nanos) {
        nanoseconds -= nanos;
        if (__builtin_add_overflow(seconds, 1, &seconds)) return Duration::max();
    }
    return exact(seconds, nanoseconds);
}

Duration saturating_sub(Duration a, Duration b) noexcept {
    if (a.seconds < b.seconds) return {};
    std::uint64_t seconds = a.seconds - b.seconds;
    if (a.nanoseconds >= b.nanoseconds) return exact(seconds, a.nanoseconds - b.nanoseconds);
    if (seconds == 0) return {};
    // Borrows one second, adding before subtracting so that nothing wraps: 3.2 s less 1.7 s leaves
    // 2 whole seconds, then 1 s and 500,000,000 ns.
    return exact(seconds - 1, a.nanoseconds + nanos - b.nanoseconds);
}

Duration saturating_mul(Duration a, std::uint32_t factor) noexcept {
    // Below 10^9 times 2^32, about 4.3 * 10^18, so the product fits 64 bits.
    const std::uint64_t total = std::uint64_t{a.nanoseconds} * factor;
    const std::uint64_t carry = total / nanos;
    std::uint64_t seconds = 0;
    if (__builtin_mul_overflow(a.seconds, std::uint64_t{factor}, &seconds)) return Duration::max();
    if (__builtin_add_overflow(seconds, carry, &seconds)) return Duration::max();
    return exact(seconds, static_cast<std::uint32_t>(total % nanos));
}

// Squares the base once per exponent bit and multiplies it in where the bit is set: 2 to the 5th
// takes 2, skips 4, takes 16 and gives 32. Exponent 0 gives 1 for every base.
std::uint32_t saturating_pow(std::uint32_t base, std::uint32_t exponent) noexcept {
    std::uint32_t result = 1;
    while (exponent != 0) {
        if ((exponent & 1U) != 0 && __builtin_mul_overflow(result, base, &result)) return UINT32_MAX;
        exponent >>= 1;
        // Square only when a further set bit needs it, so that the result saturates
        // exactly when the true power exceeds 32 bits.
        if (exponent != 0 && __builtin_mul_overflow(base, base, &base)) return UINT32_MAX;
    }
    return result;
}

std::string debug_text(Duration d) {
    std::string text;
    if (d.seconds > 0) {
        append_unit(text, d.seconds, d.nanoseconds, 9, "s");
    } else if (d.nanoseconds >= 1'000'000) {
        append_unit(text, d.nanoseconds / 1'000'000, d.nanoseconds % 1'000'000, 6, "ms");
    } else if (d.nanoseconds >= 1'000) {
        append_unit(text, d.nanoseconds / 1'000, d.nanoseconds % 1'000, 3, "\u00b5s");
    } else {
        append_unit(text, d.nanoseconds, 0, 0, "ns");
    }
    return text;
}

}  // namespace brimlet::service
