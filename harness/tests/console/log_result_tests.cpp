/*
 * Checks the one-line log entry written for a finished check: outcome first, then the name, then
 * the time if one was measured. A FakeTerminal stands at the receiving end, keeps the text and
 * counts colour calls, and can be told to fail after a given number of bytes.
 */
#include "console/log_result.hpp"

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;
using testing::check_named;
using testing::completed;
using testing::FakeTerminal;

// Times are printed in seconds with three decimals, so 61s becomes 61.000s. The benchmark spread
// is the third figure minus the second, 1010 - 1000 = 10.00. A message with a line feed is written
// as it is, so such an entry spans two lines.
TEST(LogResult, WritesOneLinePerOutcomeWithTheTimeWhenMeasured) {
    CheckDescriptor plain = check_named("check");
    CheckDescriptor with_reason = check_named("check");
    with_reason.ignore_message = "slow";
    struct Case {
        CheckDescriptor descriptor;
        CheckOutcome outcome;
        std::optional<Nanos> time;
        const char* expected;
    };
    const Case cases[] = {
        {plain, Passed{}, std::nullopt, "ok check\n"},
        {plain, Passed{}, 153ms, "ok check <0.153s>\n"},
        {plain, Failed{}, std::nullopt, "failed check\n"},
        {plain, Failed{}, 61s, "failed check <61.000s>\n"},
        {plain, FailedWithMessage{"test did not panic as expected"}, std::nullopt,
         "failed: test did not panic as expected check\n"},
        {plain, FailedWithMessage{"two\nlines"}, 1ms, "failed: two\nlines check <0.001s>\n"},
        {plain, Ignored{}, std::nullopt, "ignored check\n"},
        {with_reason, Ignored{}, std::nullopt, "ignored: slow check\n"},
        {plain, Benchmarked{{1005.5, 1000, 1010, 0, 0}}, std::nullopt,
         "      1,005.50 ns/iter (+/- 10.00) check\n"},
        {plain, TimeLimitExceeded{}, std::nullopt, "failed (time limit exceeded) check\n"},
        {plain, TimeLimitExceeded{}, 120s, "failed (time limit exceeded) check <120.000s>\n"},
    };
    for (const Case& c : cases) {
        FakeTerminal log;
        // The captured output is passed in but appears in no expected line, which shows that it
        // stays out of the log.
        EXPECT_FALSE(log_result(log, completed(c.descriptor, c.outcome, "captured output", c.time)).has_value());
        EXPECT_EQ(log.text, c.expected);
        EXPECT_EQ(log.color_calls, 0);
    }
}

TEST(LogResult, TheFirstFailedWriteEndsTheLine) {
    const std::string line = "ok check <0.153s>\n";
    // Tries every byte position of the line. With fail_after 4 the log must hold "ok c", and no
    // further call may follow the failed one.
    for (std::size_t fail_after = 0; fail_after < line.size(); ++fail_after) {
        SCOPED_TRACE(fail_after);
        FakeTerminal log;
        log.fail_after = fail_after;
        const IoStatus status = log_result(log, completed(check_named("check"), Passed{}, {}, 153ms));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 28);
        EXPECT_EQ(log.text, line.substr(0, fail_after));
        EXPECT_EQ(log.calls_after_failure, 0);
    }
}

}  // namespace
}  // namespace brimlet::harness
