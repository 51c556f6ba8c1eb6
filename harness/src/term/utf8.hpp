#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brimlet::harness {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

struct DecodedCharacter {
    char32_t code_point;
    std::size_t length;  // bytes taken from the input
};

// The first character of `bytes`, or nothing when `bytes` is empty or does not start
// with a well-formed sequence.
std::optional<DecodedCharacter> decode_first_character(std::string_view bytes) noexcept;

}  // namespace brimlet::harness
