/*
 * Turns one value at a time into display text: a character, a code point, a number, an address, or
 * an object known only by its size or by a function that streams it. The functions share no state.
 */
#include <brimlet/render.hpp>

#include <charconv>
#include <cstdio>
#include <sstream>

namespace brimlet::detail {
namespace {

template <class T>
std::string shortest(T value) {
    char digits[64];
    // With no precision given, to_chars writes the fewest digits that read back as the same value
    // of type T, so 0.1f gives "0.1". It writes no terminator, hence the string built from a
    // pointer range.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    if (error != std::errc{}) return "?";
    return std::string(digits, end);
}

}  // namespace

std::string render_char(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    const std::string inner = quoted(std::string_view(&c, 1));
    // Built by appending: GCC's -Wrestrict misreads the chain of operator+ here.
    std::string text(1, '\'');
    // Leaves out the first and last byte of `inner`, the marks `quoted` puts around its text.
    text.append(inner, 1, inner.size() - 2);
    text.push_back('\'');
    return text;
}

std::string render_code_point(std::uint32_t code) {
    char text[16];
    // Pads to four digits but never cuts: 0x41 gives "U+0041", 0x1F600 gives "U+1F600".
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

std::string render_signed(long long value) { return std::to_string(value); }
std::string render_unsigned(unsigned long long value) { return std::to_string(value); }
std::string render_floating(float value) { return shortest(value); }
std::string render_floating(double value) { return shortest(value); }
std::string render_floating(long double value) { return shortest(value); }

std::string render_address(std::uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
    return text;
}

std::string render_placeholder(std::size_t size) {
    std::string text(1, '{');
    text.append(std::to_string(size)).append("-byte object}");
    return text;
}

std::string render_streamed(StreamWriter write, const void* value) {
    std::ostringstream out;
    write(out, value);
    return std::move(out).str();
}

}  // namespace brimlet::detail
