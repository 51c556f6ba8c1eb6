/*
 * Checks how a benchmark result becomes a line of text: numbers get two decimals and commas
 * between groups of three digits, then the median is aligned and followed by the spread and, if
 * there is one, the throughput.
 */
#include "console/bench_text.hpp"

#include <limits>

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

TEST(GroupThousands, GroupsTheWholePartAndKeepsTwoDecimals) {
    struct Case {
        double number;
        const char* expected;
    };
    // Rounding comes before the sign is decided: -0.001 rounds to zero and loses its minus.
    const Case cases[] = {
        {1234567.891, "1,234,567.89"},
        {1005.5, "1,005.50"},
        {5.5, "5.50"},
        {0, "0.00"},
        {999.99, "999.99"},
        {1000, "1,000.00"},
        {1000000.5, "1,000,000.50"},
        {1000000000, "1,000,000,000.00"},
        {12345678901.25, "12,345,678,901.25"},
        {1002003.004, "1,002,003.00"},
        // A carry of the rounding reaches the groups.
        {1999.999, "2,000.00"},
        {999.996, "1,000.00"},
        {-1234.5, "-1,234.50"},
        {-0.001, "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_thousands(c.number), c.expected) << c.number;
    }
}

TEST(GroupThousands, SurvivesNumbersThatAreNotFinite) {
    // Text without digits gets neither decimals nor commas.
    EXPECT_EQ(group_thousands(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(group_thousands(std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(BenchText, AlignsTheMedianAndShowsTheSpreadAndThroughput) {
    struct Case {
        BenchSummary summary;
        const char* expected;
    };
    // The spread is the third field minus the second, so 2005.5 - 1000 gives 1,005.50. The median
    // is padded on the left to 14 characters: 5.50 gets ten spaces. A last field of 0 leaves the
    // throughput out.
    const Case cases[] = {
        {{1234567.891, 1000, 2005.5, 0, 0}, "  1,234,567.89 ns/iter (+/- 1,005.50)"},
        {{5.5, 5, 5, 0, 0}, "          5.50 ns/iter (+/- 0.00)"},
        {{250, 200, 300, 0, 42}, "        250.00 ns/iter (+/- 100.00) = 42 MB/s"},
        // A median wider than its field is not cut.
        {{123456789012, 0, 1, 0, 0}, "123,456,789,012.00 ns/iter (+/- 1.00)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bench_text(c.summary), c.expected);
    }
}

}  // namespace
}  // namespace brimlet::harness
