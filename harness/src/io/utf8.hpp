#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace brimlet::harness {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// The byte length of the character that starts `text`: a well-formed sequence as a
// whole, or 1 for a byte that starts none, so that any bytes can be walked.
std::size_t character_length(std::string_view text) noexcept;

// The number of characters in `text`, walked with character_length.
std::size_t character_count(std::string_view text) noexcept;

struct DecodedCharacter {
    char32_t code_point;
    std::size_t length;  // bytes taken from the input
};

// The first character of `text`, or nothing when `text` is empty or does not start with
// a well-formed sequence.
std::optional<DecodedCharacter> decode_first_character(std::string_view text) noexcept;

}  // namespace brimlet::harness
