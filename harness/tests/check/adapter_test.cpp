/*
 * Tests the adapters that give functions with different return types the common forms CheckFn and
 * BenchFn. Small sample functions are passed as template arguments, and tables pair each adapted
 * function with the failure text expected from it, or none for success. The samples are plain
 * functions without state of their own, so what they observe goes into globals that the tests read
 * afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include <brimlet/bench.hpp>
#include <brimlet/check.hpp>
#include "test_support/stops.hpp"

namespace brimlet {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

// Counts calls across tests, since the table test also runs returns_nothing; a test that checks it
// must set it to 0 first.
int calls = 0;
Bencher* seen_bencher = nullptr;

void returns_nothing() { ++calls; }
int returns_zero() { return 0; }
int returns_seven() { return 7; }
int returns_minus_three() { return -3; }
int returns_int_min() { return INT_MIN; }
// The low 32 bits of this value are all zero, so narrowing it to a 32-bit int before the
// comparison would turn a failure into success.
long long returns_wide_status() { return 1LL << 32; }
CheckResult returns_success() { return CheckResult::success(); }
CheckResult returns_failure() { return CheckResult::failure("the check's own words"); }
void stops() { fatal_stop("stopped inside"); }

void bench_returns_nothing(Bencher& bencher) { seen_bencher = &bencher; }
int bench_returns_seven(Bencher&) { return 7; }
CheckResult bench_returns_failure(Bencher&) { return CheckResult::failure("slow"); }

// Takes the code as text, so each row spells out the exact digits and sign it expects.
std::string status_text(const char* code) {
    return std::string("the test returned a termination value with a non-zero status code (") + code +
           ") which indicates a failure";
}

// The failure text, or nothing for success.
std::optional<std::string> failure_of(const CheckResult& result) {
    if (result.ok()) return std::nullopt;
    return result.failure_text();
}

TEST(CheckFn, TurnsTerminationValuesIntoResults) {
    const struct {
        const char* name;
        CheckFn function;
        std::optional<std::string> failure;
    } cases[] = {
        {"nothing", check_fn<returns_nothing>, std::nullopt},
        {"status 0", check_fn<returns_zero>, std::nullopt},
        {"status 7", check_fn<returns_seven>, status_text("7")},
        {"a negative status in signed decimal", check_fn<returns_minus_three>, status_text("-3")},
        {"the lowest status", check_fn<returns_int_min>, status_text("-2147483648")},
        {"a wide status that would narrow to 0", check_fn<returns_wide_status>, status_text("4294967296")},
        {"a success result", check_fn<returns_success>, std::nullopt},
        {"a failure result as it is", check_fn<returns_failure>, std::string("the check's own words")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.function()), c.failure);
    }
}

TEST(CheckFn, CallsTheCheckEachTime) {
    calls = 0;
    const CheckFn function = check_fn<returns_nothing>;
    (void)function();
    (void)function();
    EXPECT_EQ(calls, 2);
}

class CheckFnStops : public SilentStops {};

// The adapter leaves a stop to the harness around it.
TEST_F(CheckFnStops, AStopPassesThroughTheAdapter) {
    const auto stop = stop_of(check_fn<stops>);
    // Ends the test here if nothing stopped, because the next line dereferences the optional.
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message(), "stopped inside");
}

TEST(BenchFn, PassesTheBencherAndTurnsTerminationValuesIntoResults) {
    // One bencher serves all rows, and its address is compared at the end.
    Bencher bencher;
    const struct {
        const char* name;
        BenchFn function;
        std::optional<std::string> failure;
    } cases[] = {
        {"nothing", bench_fn<bench_returns_nothing>, std::nullopt},
        {"status 7", bench_fn<bench_returns_seven>, status_text("7")},
        {"a failure result", bench_fn<bench_returns_failure>, std::string("slow")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.function(bencher)), c.failure);
    }
    // The first row stored the address it was given. Equal addresses show that the adapter passed
    // on this very object and not a copy.
    EXPECT_EQ(seen_bencher, &bencher);
}

}  // namespace
}  // namespace brimlet
