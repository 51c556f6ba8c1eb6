/*
 * Parses unsigned decimal text in two passes, first the syntax and then the value, and words the
 * reasons for failure.
 */
#include "options/number_syntax.hpp"

#include <limits>

namespace brimlet::harness {

std::string_view reason_text(NumberError error) noexcept {
    switch (error) {
        case NumberError::Empty: return "cannot parse integer from empty string";
        case NumberError::InvalidDigit: return "invalid digit found in string";
        case NumberError::TooLarge: return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

std::variant<std::uint64_t, NumberError> parse_number(std::string_view text) noexcept {
    if (text.empty()) return NumberError::Empty;
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone "+" is an invalid digit, not an empty text.
    if (digits.empty()) return NumberError::InvalidDigit;
    for (const char c : digits) {
        if (c < '0' || c > '9') return NumberError::InvalidDigit;
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, which could wrap: after 1844674407370955161 a digit 5 gives
        // exactly the maximum, while a digit 6 lowers the bound to 1844674407370955160 and is
        // refused.
        if (value > (max - digit) / 10) return NumberError::TooLarge;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace brimlet::harness
