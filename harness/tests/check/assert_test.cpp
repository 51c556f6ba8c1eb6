/*
 * Tests assert_equal and the quoting used for texts in its messages. A table of failing statements
 * drives the main test: each runs under stop_of, its message and location are compared with the
 * row, and then the stops reported through the hook are compared in the same order. The other
 * tests check that equal values neither stop nor report, that texts differing slightly are
 * mismatches, and which characters are escaped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <brimlet/assert.hpp>
#include <brimlet/service/scheduling/duration.hpp>
#include "test_support/stops.hpp"
#include <brimlet/service/sync/sync_status.hpp>

namespace brimlet {
namespace {

using test_support::SilentStops;
using test_support::stop_of;
using service::Duration;
using service::SyncStatus;

// Compared with the path in each stop's location, so it has to change if this file moves.
constexpr std::string_view this_file = "harness/tests/check/assert_test.cpp";

// The line is taken from __LINE__ in the row itself, so rows can be added or moved freely as long
// as each stays on one line.
struct Failing {
    std::uint32_t line;
    void (*statement)();
    const char* left;
    const char* right;
};

// Each statement below starts in column 21 of its row, right after "{__LINE__, [] { ".
constexpr std::uint32_t statement_column = 21;
// Four spaces and the sixteen characters of the opening put the call in column 21, so reindenting
// a row breaks the location check. Durations are given as seconds and nanoseconds: {1,
// 500'000'000} prints as 1.5s and {0, 1'500} as 1.5 microseconds.
const Failing failing[] = {
    {__LINE__, [] { assert_equal(Duration::from_seconds(40), Duration::from_seconds(30)); }, "40s", "30s"},
    {__LINE__, [] { assert_equal(Duration{1, 500'000'000}, Duration{0, 1'500}); }, "1.5s", "1.5\u00b5s"},
    {__LINE__, [] { assert_equal(Duration::max(), Duration{}); }, "18446744073709551615.999999999s", "0ns"},
    {__LINE__, [] { assert_equal(SyncStatus::Stale, SyncStatus::Healthy); }, "Stale", "Healthy"},
    {__LINE__, [] { assert_equal(SyncStatus::Healthy, SyncStatus::Degraded); }, "Healthy", "Degraded"},
    {__LINE__, [] { assert_equal(std::string_view{"ok"}, "starting"); }, "\"ok\"", "\"starting\""},
    {__LINE__, [] { assert_equal(std::string_view{"say \"hi\""}, ""); }, "\"say \\\"hi\\\"\"", "\"\""},
    {__LINE__, [] { assert_equal(std::uint64_t{3}, std::uint64_t{2}); }, "3", "2"},
    {__LINE__, [] { assert_equal(std::uint64_t{UINT64_MAX}, std::uint64_t{0}); }, "18446744073709551615", "0"},
};

class AssertEqual : public SilentStops {};

TEST_F(AssertEqual, AMismatchStopsWithTheMessageAtTheStatement) {
    for (const Failing& c : failing) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        const auto stop = stop_of(c.statement);
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->message(),
                  std::string("assertion `left == right` failed\n  left: ") + c.left + "\n right: " + c.right);
        EXPECT_EQ(stop->location(), (SourceLocation{this_file, c.line, statement_column}));
    }
    // Reported once each, through the hook, as stops that can be caught.
    const auto reported = reported_stops();
    // The sizes must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(reported.size(), std::size(failing));
    for (std::size_t i = 0; i < std::size(failing); ++i) {
        EXPECT_EQ(reported[i].location, (SourceLocation{this_file, failing[i].line, statement_column}));
        EXPECT_TRUE(reported[i].can_unwind);
    }
}

TEST_F(AssertEqual, EqualValuesPassSilently) {
    // Lambdas without captures convert to plain function pointers, which lets statements on
    // different types share one array.
    void (*const passing[])() = {
        [] { assert_equal(Duration::from_seconds(30), Duration::from_seconds(30)); },
        [] { assert_equal(Duration{1, 500'000'000}, Duration{1, 500'000'000}); },
        [] { assert_equal(SyncStatus::Stale, SyncStatus::Stale); },
        [] { assert_equal(std::string_view{"healthy"}, "healthy"); },
        [] { assert_equal(std::uint64_t{2}, std::uint64_t{2}); },
    };
    for (const auto statement : passing) EXPECT_FALSE(stop_of(statement).has_value());
    EXPECT_TRUE(reported_stops().empty());
}

// Texts compare byte by byte: a common prefix or a different length is a mismatch.
TEST_F(AssertEqual, TextsCompareByteByByte) {
    // The last pair sets an empty text against a single NUL. Its length is given explicitly, since
    // a view made from the bare literal would end at the NUL and be empty too.
    const struct {
        std::string_view actual;
        std::string_view expected;
    } cases[] = {{"ok", "ok "}, {"healthy", "Healthy"}, {"", std::string_view("\0", 1)}};
    for (const auto& c : cases) {
        EXPECT_TRUE(stop_of([&] { assert_equal(c.actual, c.expected); }).has_value());
    }
}

TEST(Quoted, EscapesQuotesBackslashesAndControlCharacters) {
    // The row of control characters also needs its explicit length, here 4, to get past the
    // leading NUL. The last two rows show that a single quote and a character outside ASCII stay
    // as they are.
    const struct {
        std::string_view text;
        const char* expected;
    } cases[] = {
        {"", "\"\""},
        {"healthy", "\"healthy\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\tline\nreturn\r", "\"tab\\tline\\nreturn\\r\""},
        {std::string_view("\0\x01\x1b\x7f", 4), "\"\\u{0}\\u{1}\\u{1b}\\u{7f}\""},
        {"it's", "\"it's\""},
        {"1.5\u00b5s", "\"1.5\u00b5s\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(quoted(c.text), c.expected);
    }
}

}  // namespace
}  // namespace brimlet
