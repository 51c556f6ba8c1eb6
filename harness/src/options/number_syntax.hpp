#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace brimlet::harness {

enum class NumberError { Empty, InvalidDigit, TooLarge };

// How the reason reads inside a message, e.g. "invalid digit found in string".
std::string_view reason_text(NumberError error) noexcept;

// The number syntax of options and settings: an optional single "+", then one or more
// decimal digits, nothing else, within 64 bits. A non-digit anywhere is InvalidDigit
// even when the digits before it would already be too large.
std::variant<std::uint64_t, NumberError> parse_number(std::string_view text) noexcept;

}  // namespace brimlet::harness
