// The U+FFFD replacement against an oracle built on the UTF-8 validator: every complete
// character is kept, and each maximal prefix of a character that does not complete (or
// a byte that starts none) becomes one U+FFFD.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/utf8.hpp"
#include "report/text.hpp"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// Whether `prefix` begins some well-formed character of `length` bytes. Only a second
// byte has a narrowed range, and the prefix already holds it, so continuation bytes
// 0x80 complete every prefix that can be completed.
bool starts_a_character(std::string_view prefix, std::size_t length) {
    std::string candidate(prefix);
    candidate.resize(length, '\x80');
    return brimlet::harness::is_valid_utf8(candidate);
}

std::string oracle(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = sequence_length(lead);
        if (lead < 0x80 || (i + length <= bytes.size() && brimlet::harness::is_valid_utf8(bytes.substr(i, length)))) {
            out.append(bytes.substr(i, lead < 0x80 ? 1 : length));
            i += lead < 0x80 ? 1 : length;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size() && starts_a_character(bytes.substr(i, taken + 1), length)) {
            ++taken;
        }
        out += replacement;
        i += taken;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string replaced = brimlet::harness::replace_invalid_utf8(input);
    if (replaced != oracle(input)) __builtin_trap();
    if (brimlet::harness::is_valid_utf8(input) && replaced != input) __builtin_trap();
    if (brimlet::harness::replace_invalid_utf8(replaced) != replaced) __builtin_trap();
    return 0;
}
