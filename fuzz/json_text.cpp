// Captured output as a JSON string: replaced and escaped, the text must read back, through
// an independent decoder, as the input with U+FFFD in place of every invalid sequence,
// and the whole result line must stay one line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/utf8.hpp"
#include "json/json_escape.hpp"
#include "json/json_line.hpp"
#include "report/text.hpp"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The inside of a JSON string (RFC 8259) back to its bytes; empty when it is not one.
// Surrogate escapes are refused: the escaper never writes them.
std::optional<std::string> decode_json_string(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c == '"' || c < 0x20) return std::nullopt;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        switch (body[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (body.size() - i < 5) return std::nullopt;
                char32_t code = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int digit = hex_value(body[i + k]);
                    if (digit < 0) return std::nullopt;
                    code = code * 16 + static_cast<char32_t>(digit);
                }
                if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
                append_utf8(out, code);
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text = brimlet::harness::replace_invalid_utf8(input);
    if (!brimlet::harness::is_valid_utf8(text)) __builtin_trap();

    const std::string escaped = brimlet::harness::json_escaped(text);
    if (!brimlet::harness::is_valid_utf8(escaped)) __builtin_trap();
    const auto decoded = decode_json_string(escaped);
    if (!decoded || *decoded != text) __builtin_trap();

    const std::string line = brimlet::harness::JsonLine{}.text("stdout", input).finish();
    if (line != "{ \"stdout\": \"" + escaped + "\" }\n") __builtin_trap();
    if (line.find('\n') != line.size() - 1) __builtin_trap();
    return 0;
}
