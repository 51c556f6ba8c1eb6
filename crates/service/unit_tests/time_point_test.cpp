/*
 * Checks the arithmetic of TimePoint, a signed 64-bit count of 100 ns ticks, against exact values
 * at the edges of its range. Tables of cases drive plus, which gives a new instant or ends in a
 * fatal stop, and elapsed_since, whose variant tells which of two instants lies ahead and by how
 * much. The last test holds now() against the system clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <variant>

#include <brimlet/service/scheduling/time_point.hpp>
#include "stop_expectations.hpp"

namespace brimlet::service {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

TEST(TimePoint, UnixEpochIsElevenBillionSecondsAfterTheBase) {
    EXPECT_EQ(unix_epoch.ticks, 116'444'736'000'000'000);
    EXPECT_EQ(unix_epoch.ticks, 11'644'473'600 * ticks_per_second);
}

TEST(TimePoint, OrderedBySignedTicks) {
    EXPECT_LT(TimePoint{-1}, TimePoint{0});
    EXPECT_LT(TimePoint{INT64_MIN}, TimePoint{INT64_MAX});
    EXPECT_EQ(TimePoint{42}, TimePoint{42});
}

// A tick is 100 ns, so 999,999,999 ns gives 9,999,999 ticks and the last 99 ns are lost.
// 922,337,203,685 s and 477,580,700 ns make exactly INT64_MAX ticks, which takes INT64_MIN to -1.
TEST(TimePoint, PlusDropsWhatLiesBelowATick) {
    const struct {
        const char* name;
        TimePoint start;
        Duration added;
        std::int64_t expected_ticks;
    } cases[] = {
        {"1000 s after the epoch", unix_epoch, Duration::from_seconds(1'000), 116'444'746'000'000'000},
        {"150 ns adds one tick", unix_epoch, Duration{0, 150}, unix_epoch.ticks + 1},
        {"99 ns adds nothing", unix_epoch, Duration{0, 99}, unix_epoch.ticks},
        {"just under a second", TimePoint{0}, Duration{0, 999'999'999}, 9'999'999},
        {"zero duration", TimePoint{-5}, Duration{}, -5},
        {"from a negative instant", TimePoint{INT64_MIN}, Duration{922'337'203'685, 477'580'700}, -1},
        {"up to the last instant", TimePoint{0}, Duration{922'337'203'685, 477'580'700}, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plus(c.start, c.added).ticks, c.expected_ticks);
    }
}

// Needs a name of its own: GoogleTest refuses a suite that mixes TEST and TEST_F, and TimePoint is
// already used with TEST.
class TimePointStops : public SilentStops {};

// The rows fail at successive limits. 1,844,674,407,370 s still fits in unsigned 64 bits as ticks,
// but the 9,999,999 ticks from its nanoseconds push the sum past UINT64_MAX. 922,337,203,686 s
// fits unsigned yet exceeds INT64_MAX. The last two rows add exactly INT64_MAX to a start above
// zero.
TEST_F(TimePointStops, PlusStopsOnEveryOverflow) {
    const struct {
        const char* name;
        TimePoint start;
        Duration added;
    } cases[] = {
        {"maximum duration: the multiplication overflows", unix_epoch, Duration::max()},
        {"the tick sum overflows 64 bits", TimePoint{0}, Duration{1'844'674'407'370, 999'999'999}},
        {"the amount exceeds the signed range", unix_epoch, Duration::from_seconds(922'337'203'686)},
        {"the instant overflows", TimePoint{1}, Duration{922'337'203'685, 477'580'700}},
        {"the epoch plus the whole signed range", unix_epoch, Duration{922'337'203'685, 477'580'700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stop = stop_of([&] { (void)plus(c.start, c.added); });
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->message(), "overflow when adding duration to instant");
        EXPECT_EQ(stop->location().file, "crates/service/src/scheduling/time_point");
        EXPECT_GT(stop->location().line, 0U);
    }
    // One report per row, so this number must change with the table.
    EXPECT_EQ(reported_stops().size(), 5u);
}

// From INT64_MIN to INT64_MAX is UINT64_MAX ticks, more than a signed difference can hold:
// 1,844,674,407,370 s and 9,551,615 ticks, or 955,161,500 ns. Equal instants count as success with
// a zero duration.
TEST(TimePoint, ElapsedSinceBothWays) {
    const TimePoint t = plus(unix_epoch, Duration::from_seconds(1'000));
    const struct {
        const char* name;
        TimePoint later;
        TimePoint earlier;
        bool success;
        Duration expected;
    } cases[] = {
        {"same instant", t, t, true, Duration{}},
        {"one second later", plus(t, Duration::from_seconds(1)), t, true, Duration::from_seconds(1)},
        {"earlier lies after later", t, plus(t, Duration::from_seconds(1)), false, Duration::from_seconds(1)},
        {"whole multiples of 100 ns", plus(t, Duration{2, 123'456'789}), t, true, Duration{2, 123'456'700}},
        {"across the whole signed range", TimePoint{INT64_MAX}, TimePoint{INT64_MIN}, true,
         Duration{1'844'674'407'370, 955'161'500}},
        {"across the whole signed range, reversed", TimePoint{INT64_MIN}, TimePoint{INT64_MAX}, false,
         Duration{1'844'674'407'370, 955'161'500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Elapsed elapsed = elapsed_since(c.later, c.earlier);
        if (c.success) {
            ASSERT_TRUE(std::holds_alternative<Duration>(elapsed));
            EXPECT_EQ(std::get<Duration>(elapsed), c.expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<TimeAhead>(elapsed));
            EXPECT_EQ(std::get<TimeAhead>(elapsed).by, c.expected);
        }
    }
}

// Not a timing test: a monotonic clock, or a count from the wrong base date or in the
// wrong unit, would miss the calendar time by years, far beyond the slack allowed here.
TEST(TimePoint, NowIsCalendarTimeInTicks) {
    using namespace std::chrono;
    const auto calendar = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const TimePoint now = TimePoint::now();
    const std::int64_t expected = unix_epoch.ticks + calendar / 100;
    // Subtracts the smaller from the larger, so the gap is positive whichever clock reads ahead;
    // the limit is one hour.
    EXPECT_LT(now.ticks > expected ? now.ticks - expected : expected - now.ticks, 3'600 * ticks_per_second);
}

}  // namespace
}  // namespace brimlet::service
