/*
 * Pins down the seeded shuffle of selected checks and the choice of its seed. shuffle_hash turns a
 * list into a number, shuffle_swaps turns a seed, a hash and a length into swap positions, and
 * shuffle_checks reorders a list in place. Fixed expected values guard the order, so that a seed
 * noted from one run gives the same order in another. The ShuffleSeed tests pass their own clocks
 * to shuffle_seed, which makes the clock-based seed and the fatal stop for times before 1970
 * repeatable.
 */
#include "selection/shuffle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include "registries.hpp"
#include "test_support/stops.hpp"

namespace brimlet::harness {
namespace {

using namespace testing_registries;
using std::chrono::system_clock;

// The expected values below come from a separate implementation of the shuffle, written
// apart from this one and run once.

std::vector<SelectedCheck> checks_named(const std::vector<std::string>& names) {
    // Selected checks refer to their descriptors, which hold views of their names.
    static std::deque<std::string> storage;
    // A deque does not move its elements when it grows at the end, so the views into the names and
    // the pointers to the descriptors stay valid. A vector would move them. Being static, both
    // outlive the returned checks and keep growing from call to call.
    static std::deque<CheckDescriptor> descriptors;
    std::vector<SelectedCheck> checks;
    for (const std::string& name : names) {
        // Works from the inside out: the name is stored first, the descriptor is made from the
        // stored copy, and the check then points at the stored descriptor.
        checks.push_back(SelectedCheck{&descriptors.emplace_back(plain(storage.emplace_back(name))), NameFill::None});
    }
    return checks;
}

const std::vector<std::string> program_names{
    "scheduler_backoff_grows_delay_with_caps",
    "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health",
    "sync_status_policy_only_marks_stale_after_12_hours",
};
const std::vector<std::string> letters{"a", "b", "c", "d", "e"};

// Two pairs of cases differ in one respect each. The same name with another fill gives another
// hash, and "ab", "c" differs from "a", "bc" although the joined letters are equal, so the
// boundaries between names count too.
TEST(ShuffleHash, CoversTheCountTheNamesAndTheFillModes) {
    struct Case {
        std::vector<std::string> names;
        NameFill fill;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{}, NameFill::None, 0xbd60acb658c79e45ULL},
        {{"a"}, NameFill::None, 0x498b87669d88bdf5ULL},
        {{"a"}, NameFill::PadRight, 0x9a7ae96eac5e5ce7ULL},
        {{"ab", "c"}, NameFill::None, 0x16dfff197c44f194ULL},
        {{"a", "bc"}, NameFill::None, 0x1d257213dc58d6c2ULL},
        {letters, NameFill::None, 0x4b83a050de1b214aULL},
        {program_names, NameFill::None, 0xeaebc893fc6ec642ULL},
    };
    for (const Case& c : cases) {
        std::vector<SelectedCheck> checks = checks_named(c.names);
        // checks_named sets every fill to None, so the fill of the case is applied afterwards.
        for (SelectedCheck& check : checks) check.fill = c.fill;
        EXPECT_EQ(shuffle_hash(checks), c.expected) << ::testing::PrintToString(c.names);
    }
}

// Changing how the hash or the swaps are computed changes these orders, and seeds noted earlier
// would then no longer reproduce their runs.
TEST(Shuffle, OrdersByTheSeedTheSameWayEveryTime) {
    struct Case {
        const std::vector<std::string>* names;
        std::uint64_t seed;
        std::vector<std::string> expected;
    };
    const std::string& backoff = program_names[0];
    const std::string& interval = program_names[1];
    const std::string& stale = program_names[2];
    // Three names have just six orders, so different seeds can agree: 0 and 5 do for
    // program_names, but not for the five letters.
    const Case cases[] = {
        {&program_names, 0, {stale, interval, backoff}},
        {&program_names, 1, {interval, backoff, stale}},
        {&program_names, 5, {stale, interval, backoff}},
        {&program_names, 7, {stale, backoff, interval}},
        {&program_names, 42, {interval, stale, backoff}},
        {&program_names, UINT64_MAX, {interval, backoff, stale}},
        {&letters, 0, {"b", "d", "e", "a", "c"}},
        {&letters, 5, {"e", "d", "b", "c", "a"}},
        {&letters, 123456789, {"b", "e", "c", "d", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        for (int round = 0; round < 2; ++round) {
            // The list is built anew in each round, so both start from the same order, but with
            // descriptors at other addresses. A shuffle that depended on addresses or on state
            // left by the first round could fail here.
            std::vector<SelectedCheck> checks = checks_named(*c.names);
            shuffle_checks(checks, c.seed);
            EXPECT_EQ(names_of(checks), c.expected);
        }
    }
}

TEST(Shuffle, TakesOneStepPerEntryWithinTheUnsettledRange) {
    // Entry i of the result is the position that i is swapped with. The arguments are seed 5 and
    // the hash of the five letters from above. Swapping a b c d e at 0 and 4 gives e b c d a, at 1
    // and 3 gives e d c b a, at 2 and 3 gives e d b c a, and the last two swaps change nothing.
    // That is the order expected for the letters with seed 5.
    EXPECT_EQ(shuffle_swaps(5, 0x4b83a050de1b214aULL, 5), (std::vector<std::size_t>{4, 3, 3, 3, 4}));
    for (const std::size_t count : {0u, 1u, 2u, 17u}) {
        const std::vector<std::size_t> swaps = shuffle_swaps(99, 1234, count);
        // Stops on a wrong length, since the loop below indexes up to count.
        ASSERT_EQ(swaps.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // A partner below i would disturb an entry that is already settled, and one at count
            // or above would lie outside the list.
            EXPECT_GE(swaps[i], i);
            EXPECT_LT(swaps[i], count);
        }
    }
}

TEST(Shuffle, LeavesASingleEntryAndAnEmptyListAlone) {
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}, UINT64_MAX}) {
        std::vector<SelectedCheck> one = checks_named({"only"});
        shuffle_checks(one, seed);
        EXPECT_EQ(names_of(one), std::vector<std::string>{"only"});
        std::vector<SelectedCheck> none;
        shuffle_checks(none, seed);
        EXPECT_TRUE(none.empty());
    }
}

// Supplies clocks for shuffle_seed. The base class provides reported_stops, through which the
// tests see the stops that were reported.
class ShuffleSeed : public test_support::SilentStops {
protected:
    static WallClock fixed_clock(system_clock::duration since_epoch) {
        return [since_epoch] { return system_clock::time_point{since_epoch}; };
    }

    // ADD_FAILURE marks the test as failed but does not leave the function, so a time point still
    // has to be returned.
    static WallClock unused_clock() {
        return [] {
            ADD_FAILURE() << "the clock was read";
            return system_clock::time_point{};
        };
    }
};

TEST_F(ShuffleSeed, PrefersTheGivenSeedAndReadsTheClockOnlyForAnUnseededShuffle) {
    RunOptions options;
    EXPECT_EQ(shuffle_seed(options, unused_clock()), std::nullopt);

    // A given seed comes back even while shuffling is off, and turning shuffling on does not
    // replace it.
    options.shuffle_seed = 5;
    EXPECT_EQ(shuffle_seed(options, unused_clock()), std::optional<std::uint64_t>{5});
    options.shuffle = true;
    EXPECT_EQ(shuffle_seed(options, unused_clock()), std::optional<std::uint64_t>{5});

    options.shuffle_seed.reset();
    // The seed is the time since 1970 in nanoseconds: 1,700,000,000 seconds and 123,456
    // microseconds give 1700000000123456000.
    const auto instant = std::chrono::seconds{1'700'000'000} + std::chrono::microseconds{123'456};
    EXPECT_EQ(shuffle_seed(options, fixed_clock(instant)), std::optional<std::uint64_t>{1'700'000'000'123'456'000ULL});
    // The epoch itself is a valid reading: it gives the seed 0, which is not the same as having no
    // seed.
    EXPECT_EQ(shuffle_seed(options, fixed_clock(system_clock::duration::zero())), std::optional<std::uint64_t>{0});
    EXPECT_TRUE(reported_stops().empty());
}

// A reading before 1970 has no non-negative nanosecond count to use as a seed, so shuffle_seed
// throws FatalStop. The message gives the distance from the epoch without a sign and with nine
// decimals.
TEST_F(ShuffleSeed, StopsWhenTheClockReadsBefore1970) {
    RunOptions options;
    options.shuffle = true;
    const auto before = -std::chrono::duration_cast<system_clock::duration>(std::chrono::milliseconds{1'500});
    std::string message;
    try {
        (void)shuffle_seed(options, fixed_clock(before));
        ADD_FAILURE() << "no fatal stop";
    } catch (const FatalStop& stop) {
        // Copied as a string because the text is compared after the handler has ended.
        message = std::string{stop.message()};
    }
    EXPECT_EQ(message, "Failed to get system time: the wall clock reads 1.500000000s before 1970-01-01 00:00:00 UTC");
    const auto reported = reported_stops();
    // Guards the access to the first element below. The one reported stop must carry the same text
    // as the one thrown.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].payload, StopPayload{message});
}

// The smallest duration has no positive counterpart in its own type, so plainly negating it to get
// the distance would overflow. Just the start of the message is compared, because the number
// depends on the tick of the platform's clock.
TEST_F(ShuffleSeed, DescribesEvenTheEarliestInstantTheClockHolds) {
    RunOptions options;
    options.shuffle = true;
    try {
        (void)shuffle_seed(options, fixed_clock(system_clock::duration::min()));
        ADD_FAILURE() << "no fatal stop";
    } catch (const FatalStop& stop) {
        EXPECT_TRUE(std::string_view{stop.message()}.starts_with("Failed to get system time: the wall clock reads "))
            << stop.message();
    }
}

}  // namespace
}  // namespace brimlet::harness
