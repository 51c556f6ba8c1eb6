/*
 * Checks the Duration value type: normalising construction, saturating arithmetic, ordering and
 * debug text. Arithmetic results are compared by their raw fields, so those tests do not lean on
 * the comparison operators, which have a test of their own. Out-of-range arithmetic is expected to
 * clamp to zero or the maximum, whereas a constructor whose carry does not fit must stop.
 */
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <string>

#include <brimlet/service/scheduling/duration.hpp>
#include "stop_expectations.hpp"

namespace brimlet::service {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

constexpr std::uint64_t max_seconds = UINT64_MAX;
const Duration max = Duration::max();

// The values pass through the normalising constructor, so a nanosecond argument of a full second
// or more would carry into the seconds.
Duration d(std::uint64_t seconds, std::uint32_t nanoseconds = 0) { return Duration{seconds, nanoseconds}; }

// Compares field by field, so that a fault in operator== cannot hide a wrong result.
void expect_fields(Duration actual, std::uint64_t seconds, std::uint32_t nanoseconds) {
    EXPECT_EQ(actual.seconds, seconds);
    EXPECT_EQ(actual.nanoseconds, nanoseconds);
}

TEST(Duration, ZeroAndMaximum) {
    expect_fields(Duration{}, 0, 0);
    expect_fields(Duration::zero(), 0, 0);
    expect_fields(Duration::max(), max_seconds, 999'999'999);
    expect_fields(Duration::from_seconds(43'200), 43'200, 0);
}

// Whole seconds inside the nanoseconds move to the seconds field: 5 s and 2'500'000'000 ns become
// 7 s and 500'000'000 ns. A 32-bit nanosecond count holds at most 4 whole seconds, so max_seconds
// - 4 is the largest seconds value that accepts any nanosecond count.
TEST(Duration, ConstructorNormalisesNanoseconds) {
    const struct {
        std::uint64_t seconds;
        std::uint32_t nanoseconds;
        std::uint64_t expected_seconds;
        std::uint32_t expected_nanoseconds;
    } cases[] = {
        {0, 0, 0, 0},
        {7, 999'999'999, 7, 999'999'999},
        {1, 1'000'000'000, 2, 0},
        {5, 2'500'000'000, 7, 500'000'000},
        {0, UINT32_MAX, 4, 294'967'295},
        {max_seconds, 999'999'999, max_seconds, 999'999'999},
        {max_seconds - 4, UINT32_MAX, max_seconds, 294'967'295},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, " + std::to_string(c.nanoseconds) + " ns");
        expect_fields(Duration{c.seconds, c.nanoseconds}, c.expected_seconds, c.expected_nanoseconds);
    }
}

class DurationStops : public SilentStops {};

// Both cases miss the range by exactly one second. The first carries 1 onto the maximum; the
// second carries 4 where only 3 still fit.
TEST_F(DurationStops, ConstructorStopsWhenTheCarryOverflowsTheSeconds) {
    const struct {
        std::uint64_t seconds;
        std::uint32_t nanoseconds;
    } cases[] = {{max_seconds, 1'000'000'000}, {max_seconds - 3, UINT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, " + std::to_string(c.nanoseconds) + " ns");
        const auto stop = stop_of([&] { (void)Duration(c.seconds, c.nanoseconds); });
        // This has to be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->message(), "overflow in Duration::new");
        // The guard's own place in the time-value code, not the caller's.
        EXPECT_EQ(stop->location().file, "crates/service/src/scheduling/duration");
        EXPECT_GT(stop->location().line, 0U);
    }
    // One report is expected from each of the two cases.
    EXPECT_EQ(reported_stops().size(), 2u);
}

// One row for an operation on two durations, shared by the addition and subtraction tables.
struct BinaryCase {
    const char* name;
    Duration a;
    Duration b;
    Duration expected;
};

// The carry has to be part of the overflow check. With max_seconds and 500'000'000 ns on one side
// and 500'000'000 ns on the other, the seconds alone still fit, but the carried second does not,
// so the result is the maximum in both fields.
TEST(Duration, SaturatingAdd) {
    const BinaryCase cases[] = {
        {"max plus 1 ns", max, d(0, 1), max},
        {"nanoseconds carry into seconds", d(5, 600'000'000), d(1, 500'000'000), d(7, 100'000'000)},
        {"carry to exactly one second", d(0, 999'999'999), d(0, 1), d(1, 0)},
        {"carried second overflows", d(max_seconds, 500'000'000), d(0, 500'000'000), max},
        {"carried second just fits", d(max_seconds - 1, 500'000'000), d(0, 500'000'000), d(max_seconds, 0)},
        {"seconds overflow", d(max_seconds), d(1), max},
        {"max plus max", max, max, max},
        {"zero plus zero", Duration{}, Duration{}, Duration{}},
        {"plain sum", d(300), d(15), d(315)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fields(saturating_add(c.a, c.b), c.expected.seconds, c.expected.nanoseconds);
        // Swapped operands must give the same result, which also tests a carry or an overflow
        // coming from the other side.
        expect_fields(saturating_add(c.b, c.a), c.expected.seconds, c.expected.nanoseconds);
    }
}

// A result below zero clamps to zero in both fields. For 3.2 s minus 1.5 s a second is borrowed:
// 1'200'000'000 - 500'000'000 leaves 700'000'000 ns, and 3 - 1 - 1 leaves 1 s. With 0 s there is
// nothing to borrow, so 5 ns minus 6 ns is zero.
TEST(Duration, SaturatingSub) {
    const BinaryCase cases[] = {
        {"borrow a second", d(1, 0), d(0, 1), d(0, 999'999'999)},
        {"borrow with nothing to borrow", d(0, 5), d(0, 6), Duration{}},
        {"shorter minus longer", d(20), d(30), Duration{}},
        {"plain difference", d(315), d(30), d(285)},
        {"borrow across seconds", d(3, 200'000'000), d(1, 500'000'000), d(1, 700'000'000)},
        {"equal nanoseconds", d(2, 5), d(1, 5), d(1, 0)},
        {"max minus max", max, max, Duration{}},
        {"max minus zero", max, Duration{}, max},
        {"equal seconds, fewer nanoseconds", d(4, 1), d(4, 2), Duration{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fields(saturating_sub(c.a, c.b), c.expected.seconds, c.expected.nanoseconds);
    }
}

// Overflow can arise in the product of the seconds or only when the nanosecond carry is added. In
// the last case 6'148'914'691'236'517'205 * 3 is exactly max_seconds, and the 2 s carried from
// 2'999'999'997 ns push it over. In the case before it the product is max_seconds - 1, so a carry
// of 1 still fits.
TEST(Duration, SaturatingMul) {
    const struct {
        const char* name;
        Duration a;
        std::uint32_t factor;
        Duration expected;
    } cases[] = {
        {"nanoseconds carry", d(1, 500'000'000), 3, d(4, 500'000'000)},
        {"largest factor", d(10), UINT32_MAX, d(42'949'672'950)},
        {"max times zero", max, 0, Duration{}},
        {"times zero", d(7, 3), 0, Duration{}},
        {"max times one", max, 1, max},
        {"seconds overflow", d(9'223'372'036'854'775'808ULL), 2, max},
        {"carry from nanoseconds alone", d(0, 999'999'999), UINT32_MAX, d(4'294'967'290, 705'032'705)},
        {"carry fits after the product", d(9'223'372'036'854'775'807ULL, 999'999'999), 2,
         d(max_seconds, 999'999'998)},
        {"carry overflows after the product", d(6'148'914'691'236'517'205ULL, 999'999'999), 3, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fields(saturating_mul(c.a, c.factor), c.expected.seconds, c.expected.nanoseconds);
    }
}

// The cases sit on both sides of the 32-bit limit: 65'535 squared fits, while 65'536 squared is
// 2^32, one too many, and yields UINT32_MAX. Any base to the power 0 is 1, including 0. Bases 0
// and 1 must not saturate, however large the exponent.
TEST(Duration, SaturatingPow) {
    const struct {
        std::uint32_t base;
        std::uint32_t exponent;
        std::uint32_t expected;
    } cases[] = {
        {2, 0, 1},
        {0, 0, 1},
        {0, 5, 0},
        {2, 1, 2},
        {2, 31, 2'147'483'648U},
        {2, 32, UINT32_MAX},
        {2, UINT32_MAX, UINT32_MAX},
        {1, UINT32_MAX, 1},
        {65'536, 2, UINT32_MAX},
        {65'535, 2, 4'294'836'225U},
        {3, 20, 3'486'784'401U},
        {3, 21, UINT32_MAX},
        {UINT32_MAX, 1, UINT32_MAX},
        {10, 9, 1'000'000'000U},
        {10, 10, UINT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + "^" + std::to_string(c.exponent));
        EXPECT_EQ(saturating_pow(c.base, c.exponent), c.expected);
    }
}

// The seconds decide first, and nanoseconds count only between equal seconds. The last case guards
// the unsigned comparison: read as signed, max_seconds would be -1 and rank below 1.
TEST(Duration, OrderingBySecondsThenNanoseconds) {
    const struct {
        const char* name;
        Duration a;
        Duration b;
        std::strong_ordering expected;
    } cases[] = {
        {"a second beats any nanoseconds", d(1, 0), d(0, 999'999'999), std::strong_ordering::greater},
        {"equal fields", d(5, 7), d(5, 7), std::strong_ordering::equal},
        {"nanoseconds decide", d(5, 7), d(5, 8), std::strong_ordering::less},
        {"zero against max", Duration{}, max, std::strong_ordering::less},
        {"unsigned seconds", d(max_seconds), d(1), std::strong_ordering::greater},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a <=> c.b, c.expected);
        // The operators are checked separately from the three-way result, so that they cannot
        // disagree with it.
        EXPECT_EQ(c.a == c.b, c.expected == 0);
        EXPECT_EQ(c.a < c.b, c.expected < 0);
        EXPECT_EQ(c.a > c.b, c.expected > 0);
        // Equal durations are neither shorter nor longer than each other.
        EXPECT_EQ(c.b < c.a, c.expected > 0);
    }
}

TEST(Duration, DebugText) {
    const struct {
        Duration value;
        const char* expected;
    } cases[] = {
        {d(10), "10s"},
        {d(315), "315s"},
        {d(1, 500'000'000), "1.5s"},
        {d(2, 50'000'000), "2.05s"},
        {d(1, 1), "1.000000001s"},
        {Duration{}, "0ns"},
        {d(0, 1), "1ns"},
        {d(0, 999), "999ns"},
        {d(0, 1'000), "1\u00b5s"},
        {d(0, 1'500), "1.5\u00b5s"},
        {d(0, 999'999), "999.999\u00b5s"},
        {d(0, 1'000'000), "1ms"},
        {d(0, 1'000'001), "1.000001ms"},
        {d(0, 999'999'999), "999.999999ms"},
        {max, "18446744073709551615.999999999s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(debug_text(c.value), c.expected);
    }
    // The micro sign is U+00B5, two bytes in UTF-8, not the Greek letter mu.
    EXPECT_EQ(debug_text(d(0, 1'500)), "1.5\xc2\xb5s");
}

}  // namespace
}  // namespace brimlet::service
