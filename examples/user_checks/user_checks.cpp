// The checks of a project that uses Brimlet from its installed package: the harness's
// declarations and assertions, and the service layer's time values and backoff policy.
#include <array>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/assert.hpp>
#include <brimlet/declare.hpp>
#include <brimlet/service/scheduling/backoff.hpp>
#include <brimlet/service/scheduling/duration.hpp>

using namespace brimlet;
using brimlet::service::BackoffPolicy;
using brimlet::service::Duration;

BRIMLET_CHECK(adds_small_numbers) {
    assert_equal(2 + 2, 4);
}

// Attempts count from 1: the delays are 1 s, 2 s and 4 s, and the fourth would be 8 s but is held
// at 5 s.
BRIMLET_CHECK(backoff_doubles_up_to_its_cap) {
    const BackoffPolicy policy{
        .base_delay = Duration::from_seconds(1),
        .max_delay = Duration::from_seconds(5),
        .count = 4,
    };
    assert_equal(delay_for_attempt(policy, 3), Duration::from_seconds(4));
    BRIMLET_ASSERT(delay_for_attempt(policy, 4) == Duration::from_seconds(5), "capped");
}

// The stop is the expected end here, and the text given to should_panic is only a part of its
// message.
BRIMLET_CHECK(rejects_bad_input, should_panic("bad input")) {
    fatal_stop("bad input: empty name");
}

BRIMLET_CHECK(talks_to_the_network, ignore("needs a network")) {}

BRIMLET_BENCH(sums_a_vector) {
    // Built outside the lambda, so that iter is handed the summing alone and not the allocation.
    const std::vector<int> values(1000, 1);
    bencher.iter([&] { return std::accumulate(values.begin(), values.end(), 0); });
}

namespace text {

BRIMLET_CHECK(finds_floats_texts_and_exceptions) {
    // In binary doubles 0.1 + 0.2 misses 0.3 by about 5.6e-17, so an exact comparison would fail.
    expect_near(0.1 + 0.2, 0.3, 1e-12);
    expect_contains(std::string("hello world"), "world");
    expect_contains(std::vector<int>{1, 2, 3}, 2);
    assert_throws<std::out_of_range>([] { return std::string("ab").at(5); });
}

}  // namespace text

struct Policy {
    BackoffPolicy policy{.base_delay = Duration::from_seconds(2), .max_delay = Duration::from_seconds(9), .count = 3};
};

BRIMLET_CHECK_F(Policy, first_delay_is_the_base) { assert_equal(delay_for_attempt(policy, 1), policy.base_delay); }

struct Attempt {
    std::string_view label;
    std::uint32_t attempt;
    std::uint64_t seconds;
};

// With a base of 2 s, attempt 2 waits 4 s; attempt 5 would wait 32 s and is capped at 9 s.
constexpr std::array<Attempt, 2> attempts{{{"second", 2, 4}, {"capped", 5, 9}}};

BRIMLET_CHECK_TABLE(delay_of_attempt, attempts) {
    const BackoffPolicy policy{.base_delay = Duration::from_seconds(2), .max_delay = Duration::from_seconds(9), .count = 5};
    assert_equal(delay_for_attempt(policy, row.attempt), Duration::from_seconds(row.seconds));
}

using Widths = types<int, long>;

// int and long keep their type when added; a narrower T would be promoted, and assert_equal would
// then compare as int.
BRIMLET_CHECK_TYPED(sums_are_exact, Widths) { assert_equal(T{2} + T{3}, T{5}); }

// Skips from inside the running body, whereas ignore above is part of the declaration.
BRIMLET_CHECK(needs_a_database) { skip("no database on this machine"); }

int main(int argc, char** argv) { return run_registered_checks(argc, argv); }
