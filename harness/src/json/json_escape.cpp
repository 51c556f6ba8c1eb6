#include "json/json_escape.hpp"

#include <array>

namespace brimlet::harness {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The escape of `byte`, or empty when it is copied as it is. `spare` holds the \u form.
std::string_view escape_of(unsigned char byte, char (&spare)[6]) {
    switch (byte) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    if (byte >= 0x20 && byte != 0x7F) return {};
    spare[0] = '\\';
    spare[1] = 'u';
    spare[2] = '0';
    spare[3] = '0';
    spare[4] = hex_digits[byte >> 4];
    spare[5] = hex_digits[byte & 0x0F];
    return {spare, sizeof spare};
}

// The bytes that escape_of replaces, as a table: most bytes of a text need no escape,
// and one look-up tells so.
constexpr auto needs_escape = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
    table['"'] = table['\\'] = table[0x7F] = true;
    return table;
}();

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
    char spare[6];
    std::size_t run_start = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const bool* escaped = needs_escape.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!escaped[data[i]]) continue;
        const std::string_view escape = escape_of(data[i], spare);
        if (escape.empty()) continue;
        out.append(text.substr(run_start, i - run_start));
        out.append(escape);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
}

std::string json_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_json_escaped(out, text);
    return out;
}

}  // namespace brimlet::harness
