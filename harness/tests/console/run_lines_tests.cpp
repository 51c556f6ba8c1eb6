/*
 * Checks the two lines that frame a run, the header and the summary, by calling their write
 * functions directly without a formatter. The header goes to a plain sink; the summary goes to a
 * FakeTerminal so that the colour of its verdict can be compared.
 */
#include "console/run_lines.hpp"

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;

// The singular is used for exactly 1, so 0 takes the plural. A seed of 0 is still a seed and is
// printed; just an absent one drops the parenthesis. The largest 64-bit value shows that the seed
// is neither narrowed nor printed as a negative number.
TEST(RunStart, CountsTestsAndNamesTheSeed) {
    struct Case {
        std::uint64_t count;
        std::optional<std::uint64_t> seed;
        const char* expected;
    };
    const Case cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {3, std::nullopt, "\nrunning 3 tests\n"},
        {3, 42, "\nrunning 3 tests (shuffle seed: 42)\n"},
        {1, 0, "\nrunning 1 test (shuffle seed: 0)\n"},
        {2, 18446744073709551615u, "\nrunning 2 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        StringSink out;
        ConsoleOutput console(out, nullptr, false);
        EXPECT_FALSE(write_run_start(console, c.count, c.seed).has_value());
        EXPECT_EQ(out.text, c.expected);
    }
}

// The verdict depends on failures alone, so a run with nothing but an ignored check is ok. The run
// time has two decimals: 61.007s gives 61.01, and 4,999,999ns lies just below 0.005s and gives
// 0.00. Without a run time the whole last part is dropped.
TEST(Summary, CountsEveryResultAndTheRunTime) {
    struct Case {
        const char* what;
        std::uint64_t passed, failed, ignored, measured, filtered_out;
        std::optional<Nanos> time;
        const char* expected;
    };
    const Case cases[] = {
        {"passed", 3, 0, 0, 0, 0, 12ms,
         "\ntest result: <fg 2>ok<reset>. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
         "finished in 0.01s\n\n"},
        {"failed", 1, 2, 3, 4, 5, 61'007ms,
         "\ntest result: <fg 1>FAILED<reset>. 1 passed; 2 failed; 3 ignored; 4 measured; 5 filtered out; "
         "finished in 61.01s\n\n"},
        {"rounds to the nearest", 0, 0, 0, 0, 0, 4'999'999ns,
         "\ntest result: <fg 2>ok<reset>. 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
         "finished in 0.00s\n\n"},
        {"no run time", 0, 0, 1, 0, 0, std::nullopt,
         "\ntest result: <fg 2>ok<reset>. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunState state;
        state.passed = c.passed;
        state.failed = c.failed;
        state.ignored = c.ignored;
        state.measured = c.measured;
        state.filtered_out = c.filtered_out;
        state.exec_time = c.time;
        testing::FakeTerminal terminal;
        StringSink unused;
        ConsoleOutput console(unused, &terminal, true);
        EXPECT_FALSE(write_summary(console, state).has_value());
        EXPECT_EQ(terminal.text, c.expected);
    }
}

}  // namespace
}  // namespace brimlet::harness
