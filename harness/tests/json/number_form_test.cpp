/*
 * Pins how doubles and durations are written as JSON numbers: in fixed form, without an exponent,
 * and with enough digits to read back as the same double. Tables fix the exact texts of
 * shortest_decimal and seconds_text. The extremes of double are checked by their character set and
 * by reading them back, and a last test passes a selection of values through JsonLine and a
 * python3 parser.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "json/json_line.hpp"
#include "report/text.hpp"
#include "support.hpp"

namespace brimlet::harness {
namespace {

struct NumberCase {
    double value;
    std::string text;
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class NumberForm : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberForm, IsTheShortestFixedFormThatReadsBack) {
    const std::string text = shortest_decimal(GetParam().value);
    EXPECT_EQ(text, GetParam().text);
    // No case has the value -1, so a conversion that left `back` untouched could not pass for a
    // match.
    double back = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc{});
    // The whole text must be consumed; from_chars would otherwise accept a number followed by
    // other characters.
    EXPECT_EQ(result.ptr, text.data() + text.size());
    EXPECT_EQ(back, GetParam().value);
}

// Negative zero is written as "0" and still passes the read-back, because 0.0 and -0.0 compare
// equal. For 1e23 the expected text is the exact integer value of the nearest double, not a 1 with
// 23 zeros.
INSTANTIATE_TEST_SUITE_P(Edges, NumberForm,
                         ::testing::Values(NumberCase{0.0, "0"}, NumberCase{-0.0, "0"}, NumberCase{1.0, "1"},
                                           NumberCase{2.0, "2"}, NumberCase{120.0, "120"}, NumberCase{0.0015, "0.0015"},
                                           NumberCase{1e-7, "0.0000001"}, NumberCase{1e-9, "0.000000001"},
                                           NumberCase{0.1 + 0.2, "0.30000000000000004"}, NumberCase{1.5, "1.5"},
                                           NumberCase{9007199254740992.0, "9007199254740992"},
                                           NumberCase{9007199254740994.0, "9007199254740994"},
                                           NumberCase{18446744073709551616.0, "18446744073709551616"},
                                           NumberCase{1e23, "99999999999999991611392"}));

TEST(NumberForm, ExtremesStayInFixedForm) {
    for (const double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min()}) {
        // Allowing only digits and the point rules out an exponent and a sign, even for the
        // smallest value, which needs more than 300 zeros after the point.
        const std::string text = shortest_decimal(value);
        EXPECT_EQ(text.find_first_not_of("0123456789."), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

struct SecondsCase {
    Nanos time;
    std::string text;
};

void PrintTo(const SecondsCase& c, std::ostream* out) { *out << c.time.count() << " ns"; }

class SecondsForm : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(SecondsForm, WritesDurationsAsSeconds) { EXPECT_EQ(seconds_text(GetParam().time), GetParam().text); }

// One nanosecond is the ninth decimal, so 1'000'000'001 ns becomes 1.000000001, and 1'500'000 ns
// drops its trailing zeros to become 0.0015.
INSTANTIATE_TEST_SUITE_P(Times, SecondsForm,
                         ::testing::Values(SecondsCase{Nanos{0}, "0"}, SecondsCase{Nanos{1}, "0.000000001"},
                                           SecondsCase{Nanos{100}, "0.0000001"},
                                           SecondsCase{Nanos{1'500'000}, "0.0015"},
                                           SecondsCase{Nanos{2'000'000'000}, "2"},
                                           SecondsCase{Nanos{1'000'000'001}, "1.000000001"},
                                           SecondsCase{Nanos{86'400'000'000'000}, "86400"}));

// A real parser must read every form back as the very same double.
TEST(NumberFormParsed, ReadsBackThroughAParser) {
    const double values[] = {
        0.0, 2.0, 0.0015, 1e-7, 1e-9, 0.1 + 0.2, 9007199254740994.0, 1e23, std::numeric_limits<double>::denorm_min()};
    std::string lines;
    for (const double value : values) lines += JsonLine{}.decimal("value", value).finish();
    const auto parsed = testing::parse_json_lines(lines);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    ASSERT_EQ(parsed->objects.size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto read = testing::member(parsed->objects[i], "value");
        ASSERT_TRUE(read);
        // A whole number may come back tagged as an integer and others as a float; both tags are
        // two characters long, so the same cut serves for either.
        EXPECT_EQ(std::strtod(read->substr(2).c_str(), nullptr), values[i]) << *read;
    }
}

}  // namespace
}  // namespace brimlet::harness
