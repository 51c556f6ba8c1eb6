/*
 * Walks and decodes UTF-8 from string views, without allocating. The public functions all rest on
 * sequence_length, which measures and validates the sequence at the front of a view. Validation
 * and decoding treat its 0 as a failure, while the walking functions turn it into a step of one
 * byte.
 */
#include "io/utf8.hpp"

namespace brimlet::harness {
namespace {

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// The length of the well-formed sequence at the start of `text`, 0 when there is none.
std::size_t sequence_length(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80U) return 1;
    std::size_t length = 0;
    // The second byte's range excludes overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        // After 0xE0, a second byte below 0xA0 would be an overlong form. After 0xED, one above
        // 0x9F would be a surrogate: ED A0 80 would be U+D800.
        if (lead == 0xE0U) low = 0xA0U;
        if (lead == 0xEDU) high = 0x9FU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        if (lead == 0xF0U) low = 0x90U;
        if (lead == 0xF4U) high = 0x8FU;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed, and this check must precede the
    // reads of text[1] and beyond.
    if (text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::size_t character_length(std::string_view text) noexcept {
    const std::size_t length = sequence_length(text);
    return length == 0 ? 1 : length;
}

std::size_t character_count(std::string_view text) noexcept {
    std::size_t count = 0;
    while (!text.empty()) {
        // character_length gives at least 1 and no more than what is left of a non-empty view, so
        // the loop ends.
        text.remove_prefix(character_length(text));
        ++count;
    }
    return count;
}

std::optional<DecodedCharacter> decode_first_character(std::string_view text) noexcept {
    const std::size_t length = sequence_length(text);
    if (length == 0) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    // Indexed by sequence length, the mask strips the length marker from the lead byte. For E2 82
    // AC, 0xE2 & 0x0F gives 2, then the steps give 0x82 and 0x20AC, the euro sign.
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code_point = lead & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3FU);
    return DecodedCharacter{code_point, length};
}

}  // namespace brimlet::harness
