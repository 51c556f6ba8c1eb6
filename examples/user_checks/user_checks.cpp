// The checks of a project that uses Brimlet from its installed package: the harness's
// declarations, and the service layer's time values and backoff policy.
#include <numeric>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/assert.hpp>
#include <brimlet/declare.hpp>
#include <brimlet/service/scheduling/backoff.hpp>
#include <brimlet/service/scheduling/duration.hpp>

using brimlet::assert_equal;
using brimlet::service::BackoffPolicy;
using brimlet::service::Duration;

BRIMLET_CHECK(adds_small_numbers) {
    assert_equal(2 + 2, 4);
}

BRIMLET_CHECK(backoff_doubles_up_to_its_cap) {
    const BackoffPolicy policy{
        .base_delay = Duration::from_seconds(1),
        .max_delay = Duration::from_seconds(5),
        .count = 4,
    };
    assert_equal(delay_for_attempt(policy, 3), Duration::from_seconds(4));
    assert_equal(delay_for_attempt(policy, 4), Duration::from_seconds(5));
}

BRIMLET_CHECK(rejects_bad_input, brimlet::should_panic("bad input")) {
    brimlet::fatal_stop("bad input: empty name");
}

BRIMLET_CHECK(talks_to_the_network, brimlet::ignore("needs a network")) {}

BRIMLET_BENCH(sums_a_vector) {
    const std::vector<int> values(1000, 1);
    bencher.iter([&] { return std::accumulate(values.begin(), values.end(), 0); });
}

int main() { brimlet::run_registered_checks(); }
