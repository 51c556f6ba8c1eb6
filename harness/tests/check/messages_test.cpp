/*
 * Pins the exact text and source position of failed assertions. A table pairs small lambdas with
 * the line they sit on and the message they must give, and one loop runs each through stop_of,
 * which hands back the stop as a value to compare. Rows with a null message take their text and
 * column from two parallel arrays, in order of appearance. The later tests put a buffer and a
 * tally in place for the current thread, to show that expectations record a failure and continue.
 * Layout is part of the expected values, so reformatting a row or moving a statement changes
 * results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/assert.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include "test_support/stops.hpp"

namespace brimlet {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

// Compared as part of each stop's location. If the file moves, change it here and in the
// expectation test, which spells the path out again.
constexpr std::string_view this_file = "harness/tests/check/messages_test.cpp";

// A row may wrap its message onto the next line, but its statement has to start on the same line
// as __LINE__.
struct FailingAssertion {
    std::uint32_t line;
    // A plain function pointer, so a lambda converts only if it captures nothing; each one builds
    // its operands inside.
    void (*statement)();
    // Null marks an expression row, whose text and column come from the next unused entry of the
    // two arrays below.
    const char* message;
};

// Each statement starts in column 21 of its row, right after "{__LINE__, [] { ".
constexpr std::uint32_t statement_column = 21;
// A new row with a null message needs an entry at the matching position in both arrays. The row
// with 5u and -1 fails only because values are compared across signedness: the built-in `<` would
// turn -1 into 4294967295 and find 5 smaller.
const FailingAssertion failing[] = {
    {__LINE__, [] { assert_equal(2 + 2, 5); }, "assertion `left == right` failed\n  left: 4\n right: 5"},
    {__LINE__, [] { assert_equal(1, 2, "the counts differ"); }, "assertion `left == right` failed: the counts differ\n  left: 1\n right: 2"},
    {__LINE__, [] { assert_ne(std::string("a"), "a"); }, "assertion `left != right` failed\n  left: \"a\"\n right: \"a\""},
    {__LINE__, [] { assert_lt(5u, -1); }, "assertion `left < right` failed\n  left: 5\n right: -1"},
    {__LINE__, [] { assert_le(3, 2); }, "assertion `left <= right` failed\n  left: 3\n right: 2"},
    {__LINE__, [] { assert_gt(1.5, 2.25); }, "assertion `left > right` failed\n  left: 1.5\n right: 2.25"},
    {__LINE__, [] { assert_ge('a', 'b'); }, "assertion `left >= right` failed\n  left: 'a'\n right: 'b'"},
    {__LINE__, [] { assert_true(false); }, "assertion `value` failed\n value: false"},
    {__LINE__, [] { assert_false(true, "must be off"); }, "assertion `!value` failed: must be off\n value: true"},
    {__LINE__, [] { assert_near(1.0, 1.25, 0.1); },
     "assertion `|left - right| <= tolerance` failed\n       left: 1\n      right: 1.25\n difference: 0.25\n  tolerance: 0.1"},
    {__LINE__, [] { assert_contains(std::string_view("hello"), "world"); },
     "assertion `left contains right` failed\n  left: \"hello\"\n right: \"world\""},
    {__LINE__, [] { assert_contains(std::vector<int>{1, 2}, 3); }, "assertion `left contains right` failed\n  left: [1, 2]\n right: 3"},
    {__LINE__, [] { assert_throws<std::invalid_argument>([] {}); },
     "assertion `callable throws std::invalid_argument` failed\n thrown: nothing"},
    {__LINE__, [] { assert_throws<std::invalid_argument>([] { throw 7; }); },
     "assertion `callable throws std::invalid_argument` failed\n thrown: int"},
    {__LINE__, [] { assert_throws<std::invalid_argument>([] { throw std::invalid_argument("bad"); }, "digit"); },
     "assertion `callable throws std::invalid_argument containing \"digit\"` failed\n thrown: std::invalid_argument(\"bad\")"},
    {__LINE__, [] { assert_stops([] {}, "boom"); }, "assertion `callable stops with a message containing \"boom\"` failed\n stopped: no"},
    {__LINE__, [] { assert_stops([] { fatal_stop("other"); }, "boom"); },
     "assertion `callable stops with a message containing \"boom\"` failed\n stopped: \"other\""},
    {__LINE__, [] { const int count = 7, limit = 5; BRIMLET_ASSERT(count < limit); }, nullptr},
    {__LINE__, [] { BRIMLET_ASSERT(std::string("ab").size() == 3u, "length"); }, nullptr},
    {__LINE__, [] { const std::vector<int> v{1}; BRIMLET_ASSERT(v.empty()); }, nullptr},
    {__LINE__, [] { const char* text = "same"; const std::string other = "other"; BRIMLET_ASSERT(text == other.c_str()); }, nullptr},
};

// The messages of the expression forms, whose column is that of the macro in the row.
const char* const expression_messages[] = {
    "assertion `count < limit` failed\n  left: 7\n right: 5",
    "assertion `std::string(\"ab\").size() == 3u` failed: length\n  left: 2\n right: 3",
    "assertion `v.empty()` failed\n value: false",
    "assertion `text == other.c_str()` failed\n  left: \"same\"\n right: \"other\"",
};
// Code before the macro shifts its column. In the first row `const int count = 7, limit = 5; `
// takes 32 characters, so the macro starts at 21 + 32 = 53; the second row has nothing before it
// and stays at 21.
constexpr std::uint32_t expression_columns[] = {53, 21, 50, 83};

class AssertionMessages : public SilentStops {};

TEST_F(AssertionMessages, EachFailureStopsWithItsMessageAtTheStatement) {
    // Counts the null-message rows met so far, which makes it the index into both arrays.
    std::size_t expression = 0;
    for (const FailingAssertion& c : failing) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        const auto stop = stop_of(c.statement);
        // Has to end the test on failure, because the lines below dereference the stop.
        ASSERT_TRUE(stop.has_value());
        const bool is_expression = c.message == nullptr;
        // Reads the index without moving it; the next statement advances it, so the two must stay
        // in this order.
        EXPECT_EQ(stop->message(), is_expression ? expression_messages[expression] : c.message);
        // Only the chosen branch is evaluated, so a row with its own message uses up no array
        // entry.
        const std::uint32_t column = is_expression ? expression_columns[expression++] : statement_column;
        EXPECT_EQ(stop->location(), (SourceLocation{this_file, c.line, column}));
    }
}

// Several rows sit close to a failure: 0.1 + 0.2 misses 0.3 by about 5.6e-17 and passes only
// through the tolerance, and with the built-in conversion -1 would not be less than 0u.
TEST_F(AssertionMessages, PassingAssertionsStaySilent) {
    void (*const passing[])() = {
        [] { assert_equal(std::string("abc"), "abc"); },
        [] {
            const char* a = "text";
            // The string holds its own copy, so the two pointers differ although the texts match.
            const std::string b = "text";
            assert_equal(a, b.c_str());  // by content, not by address
        },
        [] { assert_lt(-1, 0u); },  // by value across signedness
        [] { assert_near(0.1 + 0.2, 0.3, 1e-12); },
        [] { assert_contains(std::string("hello world"), "lo w"); },
        [] { assert_throws<std::runtime_error>([] { throw std::runtime_error("boom"); }, "boo"); },
        [] { assert_throws<std::exception>([] { throw std::out_of_range("derived"); }); },
        [] { assert_stops([] { fatal_stop("boom here"); }, "boom"); },
        [] {
            const int a = 1, b = 2;
            BRIMLET_ASSERT(a < b);
            BRIMLET_ASSERT(a != b);
            // `+` binds tighter than `==`, so this compares the sum 1 + 1 with 2.
            BRIMLET_ASSERT(a + 1 == b);
        },
    };
    for (const auto statement : passing) EXPECT_FALSE(stop_of(statement).has_value());
    // assert_stops leaves no report of the stop it expected.
    EXPECT_TRUE(reported_stops().empty());
}

// An expectation writes its message with its place into the thread's output, counts
// itself in the thread's tally and lets the code go on.
TEST_F(AssertionMessages, ExpectationsRecordAndGoOn) {
    // The test keeps its own handles to the buffer and the tally, so it can read them after the
    // previous ones are back.
    const auto buffer = std::make_shared<CaptureBuffer>();
    const auto tally = std::make_shared<ExpectationTally>();
    // Both settings belong to the thread and outlive the test, so what they replace is kept and
    // restored below.
    const CaptureTarget previous_target = set_capture_target(buffer);
    const ExpectationCounter previous_tally = set_expectation_tally(tally);
    // Anchor for the expected places: the two failing expectations must stay on the next two
    // lines, as line + 1 and line + 2.
    const std::uint32_t line = __LINE__;
    expect_equal(1, 2);
    BRIMLET_EXPECT(3 > 4);
    // The two passing expectations leave no trace: the tally stays at 2 and the buffer ends with
    // the second message.
    expect_true(true);
    expect_near(1.0, 1.0, 0.0);
    set_expectation_tally(previous_tally);
    set_capture_target(previous_target);

    EXPECT_EQ(tally->failed.load(), 2U);
    EXPECT_EQ(buffer->contents(),
              "\nexpectation failed at harness/tests/check/messages_test.cpp:" + std::to_string(line + 1) +
                  ":5:\nassertion `left == right` failed\n  left: 1\n right: 2\n"
                  "\nexpectation failed at harness/tests/check/messages_test.cpp:" + std::to_string(line + 2) +
                  ":5:\nassertion `3 > 4` failed\n  left: 3\n right: 4\n");
    EXPECT_TRUE(reported_stops().empty());
}

// With no check to count against, an expectation stops like its assertion.
TEST_F(AssertionMessages, AnExpectationOutsideACheckStops) {
    // Depends on the thread having no tally at this point, one reason why the test above restores
    // the previous one.
    const auto stop = stop_of([] { expect_equal(1, 2); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message(), "assertion `left == right` failed\n  left: 1\n right: 2");
}

}  // namespace
}  // namespace brimlet
