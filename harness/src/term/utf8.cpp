/*
 * Decodes UTF-8 strictly, one character at a time, and validates a text by decoding from the front
 * until it is used up or a character fails.
 */
#include "term/utf8.hpp"

namespace brimlet::harness {

std::optional<DecodedCharacter> decode_first_character(std::string_view bytes) noexcept {
    if (bytes.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return DecodedCharacter{lead, 1};

    std::size_t length = 0;
    char32_t code_point = 0;
    // The lowest code point that needs this many bytes. C0 80 decodes to 0, which is below 0x80,
    // so it is rejected as overlong.
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        // Continuation bytes (80 to BF) and F8 to FF cannot start a character.
        return std::nullopt;
    }
    if (bytes.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each further byte adds six bits: C2 B5 starts with 2 and becomes 2 * 64 + 0x35 = 0xB5.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
    return DecodedCharacter{code_point, length};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const auto character = decode_first_character(bytes);
        if (!character) return false;
        bytes.remove_prefix(character->length);
    }
    return true;
}

}  // namespace brimlet::harness
