// A check program written as a team writes its own: every way of declaring and
// asserting that <brimlet/declare.hpp> and <brimlet/assert.hpp> offer, failing where a
// report should show the failure. The end-to-end tests compare its reports.
#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/assert.hpp>
#include <brimlet/declare.hpp>

using namespace brimlet;

struct Money {
    std::int64_t cents = 0;
    // The equality assertion on Money further down compares through this operator.
    friend bool operator==(const Money&, const Money&) = default;
};

// Supplies the text for a Money value in failure messages, so Money{1250} reads "1250 cents".
template <>
struct brimlet::Render<Money> {
    static std::string render(const Money& m) { return std::to_string(m.cents) + " cents"; }
};

namespace parser {

BRIMLET_CHECK(compares_in_the_expression) {
    const int count = 7, limit = 5;
    // 7 < 5 is false, so this fails with two operands and a message to show.
    BRIMLET_ASSERT(count < limit, "the queue is full");
}

BRIMLET_CHECK(shows_a_plain_value) {
    const std::vector<int> parsed{1, 2, 3};
    // Fails on a single bool with no comparison in the expression, so there are no two sides to
    // show.
    BRIMLET_ASSERT(parsed.empty());
}

BRIMLET_CHECK(passes_with_every_function_form) {
    assert_equal(std::string("abc"), "abc");
    assert_ne(1, 2);
    // The built-in < would convert -1 to a huge unsigned number and give false; this passes only
    // when the two are compared by value.
    assert_lt(-1, 0u);
    assert_le(2, 2);
    assert_gt(3.5, 1.0);
    assert_ge('b', 'a');
    assert_true(true);
    assert_false(false);
    assert_near(0.1 + 0.2, 0.3, 1e-12);
    assert_contains(std::string_view("hello world"), "world");
    assert_contains(std::vector<int>{1, 2, 3}, 2);
    assert_throws<std::invalid_argument>([] { throw std::invalid_argument("bad digit"); }, "digit");
    assert_stops([] { fatal_stop("inner stop"); }, "inner");
    const char* left = "same text";
    const std::string right = "same text";
    // Both sides are const char* at different addresses, so this passes only if the text is
    // compared and not the pointers.
    BRIMLET_ASSERT(left == right.c_str());
}

namespace deeper {

// As doubles, 0.1 + 0.2 and 0.3 differ by about 5.6e-17. That is within the 1e-12 used above but
// far beyond 1e-20, so this fails.
BRIMLET_CHECK(nested_namespaces_name_it) { assert_near(0.1 + 0.2, 0.3, 1e-20, "floating sums drift"); }

}  // namespace deeper
}  // namespace parser

namespace {

BRIMLET_CHECK(anonymous_namespaces_add_nothing) {
    const std::map<std::string, int> stock{{"apples", 3}, {"pears", 0}};
    // Only the entry for pears differs, 0 against 1.
    assert_equal(stock, {{"apples", 3}, {"pears", 1}});
}

}  // namespace

BRIMLET_CHECK(renders_through_the_customisation_point) { assert_equal(Money{1250}, Money{1205}); }

BRIMLET_CHECK(cuts_long_containers) {
    std::vector<int> values(40);
    for (int i = 0; i < 40; ++i) values[static_cast<std::size_t>(i)] = i;
    // The values run from 0 to 39, so 99 is missing and the failure has 40 elements to show.
    assert_contains(values, 99);
}

BRIMLET_CHECK(throws_the_wrong_exception) {
    // out_of_range and invalid_argument both derive from logic_error but not from each other, so
    // the expected type does not match.
    assert_throws<std::invalid_argument>([] { throw std::out_of_range("index 9"); });
}

// Expectations do not end the check: the empty optional against 4 and the size 3 against 4 both
// fail, and the last line is still printed.
BRIMLET_CHECK(counts_failed_expectations) {
    expect_equal(std::optional<int>{}, std::optional<int>{4});
    BRIMLET_EXPECT(std::string("abc").size() == 4u);
    expect_true(true);
    std::cout << "went on after two failures\n";
}

BRIMLET_CHECK(lets_an_exception_escape) { throw std::runtime_error("disk full"); }

BRIMLET_CHECK(matches_an_exception_text, should_panic("boom")) { throw std::runtime_error("boom"); }

BRIMLET_CHECK(skips_at_run_time) {
    std::cout << "looked for a network\n";
    skip("no network here");
}

struct Database {
    Database() { std::cout << "database opened\n"; }
    ~Database() { std::cout << "database closed\n"; }
    int rows = 2;
};

// The body uses rows as a member of the fixture. It is 2, so the assertion stops the check while
// the Database is still alive and its destructor has yet to print.
BRIMLET_CHECK_F(Database, fixture_torn_down_after_a_stop) {
    assert_equal(rows, 3);
}

// The stop comes from the constructor, so there is never a complete fixture for the check body to
// use.
struct Refuses {
    Refuses() { fatal_stop("no connection"); }
};

BRIMLET_CHECK_F(Refuses, fixture_that_stops_fails_the_check) {}

struct Case {
    std::string_view label;
    std::string_view text;
    int value;
};

// The last row expects 3 where parse gives -3, so one row fails while the other two pass.
constexpr Case cases[] = {{"zero", "0", 0}, {"seven", "7", 7}, {"negative", "-3", 3}};

// Needs non-empty text, because it reads the first character, and only digits after an optional
// minus. For "-3" it skips the sign, builds 3 and returns -3.
int parse(std::string_view text) {
    const bool negative = text.front() == '-';
    int value = 0;
    for (const char c : text.substr(negative ? 1 : 0)) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

BRIMLET_CHECK_TABLE(parses_numbers, cases) { assert_equal(parse(row.text), row.value); }

using Numbers = types<int, double>;

// With int, 3 / 2 is 1 and doubling gives 2, so it fails; with double, 1.5 doubles back to 3 and
// it passes.
BRIMLET_CHECK_TYPED(halves_and_doubles, Numbers) { assert_equal(T{3} / T{2} * T{2}, T{3}); }

int main(int argc, char** argv) { return run_registered_checks(argc, argv); }
