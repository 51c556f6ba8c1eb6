/*
 * Checks parse_number against a table of texts, each paired with the number or the NumberError it
 * must give.
 */
#include "options/number_syntax.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace brimlet::harness {
namespace {

TEST(NumberSyntax, ReadsDigitsWithinSixtyFourBits) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Leading zeros do not count towards the size, so length alone cannot decide TooLarge.
    // 18446744073709551616 overflows only when its last digit is added, while 18446744073709551620
    // already overflows when the digits before it are multiplied by ten. A bad character wins over
    // the size: twenty nines and an "x" give InvalidDigit, so an overflow must not end the reading
    // early. A lone "+" is InvalidDigit, not Empty.
    const std::pair<const char*, std::variant<std::uint64_t, NumberError>> cases[] = {
        {"0", std::uint64_t{0}},
        {"+0", std::uint64_t{0}},
        {"007", std::uint64_t{7}},
        {"18446744073709551615", max},
        {"+18446744073709551615", max},
        {"000000000000000000000018446744073709551615", max},
        {"", NumberError::Empty},
        {"+", NumberError::InvalidDigit},
        {"-", NumberError::InvalidDigit},
        {"-1", NumberError::InvalidDigit},
        {"++1", NumberError::InvalidDigit},
        {" 1", NumberError::InvalidDigit},
        {"1 ", NumberError::InvalidDigit},
        {"1_000", NumberError::InvalidDigit},
        {"0x10", NumberError::InvalidDigit},
        {"\xEF\xBC\x91", NumberError::InvalidDigit},  // a full-width digit one
        {"99999999999999999999x", NumberError::InvalidDigit},
        {"18446744073709551616", NumberError::TooLarge},
        {"18446744073709551620", NumberError::TooLarge},
        {"99999999999999999999999", NumberError::TooLarge},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(expected, parse_number(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace brimlet::harness
