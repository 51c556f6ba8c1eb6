// Captured output in CDATA form and texts as attribute values: the document must stay
// well-formed whatever the bytes. The CDATA form must be nothing but sections and "&#xA;"
// references, no section may hold "]]>" or a character XML forbids, and reading it back
// must give the text as an XML document can hold it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/utf8.hpp"
#include "junit/xml_text.hpp"

namespace {

constexpr std::string_view open_section = "<![CDATA[";
constexpr std::string_view close_section = "]]>";
constexpr std::string_view line_feed = "&#xA;";

// A character XML 1.0 allows: tab, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD,
// U+10000 to U+10FFFF. Line feeds are allowed by XML, but the one-line document has none.
bool allowed_in_document(std::string_view text) {
    if (!brimlet::harness::is_valid_utf8(text)) return false;
    while (!text.empty()) {
        const auto decoded = brimlet::harness::decode_first_character(text);
        if (!decoded) return false;
        const char32_t c = decoded->code_point;
        const bool ok = c == '\t' || c == '\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                        c >= 0x10000;
        if (!ok) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

std::string read_back_cdata(std::string_view form) {
    std::string text;
    while (!form.empty()) {
        if (form.substr(0, line_feed.size()) == line_feed) {
            text += '\n';
            form.remove_prefix(line_feed.size());
            continue;
        }
        if (form.substr(0, open_section.size()) != open_section) __builtin_trap();
        form.remove_prefix(open_section.size());
        const std::size_t end = form.find(close_section);
        if (end == std::string_view::npos) __builtin_trap();
        const std::string_view content = form.substr(0, end);
        if (!allowed_in_document(content)) __builtin_trap();
        // "<?" would start a processing instruction once the section is cut elsewhere.
        if (content.find("<?") != std::string_view::npos) __builtin_trap();
        text += content;
        form.remove_prefix(end + close_section.size());
    }
    return text;
}

std::string read_back_attribute(std::string_view value) {
    if (!allowed_in_document(value)) __builtin_trap();
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '<' || c == '>' || c == '"') __builtin_trap();
        if (c != '&') {
            text += c;
            continue;
        }
        const std::string_view rest = value.substr(i);
        bool known = false;
        for (const auto& [entity, character] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                                {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#xA;", '\n'}}) {
            if (rest.substr(0, entity.size()) == entity) {
                text += character;
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) __builtin_trap();
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string characters = brimlet::harness::xml_characters(input);

    const std::string form = brimlet::harness::cdata_form(input);
    if (form.find('\n') != std::string::npos) __builtin_trap();
    if (read_back_cdata(form) != characters) __builtin_trap();

    const std::string value = brimlet::harness::xml_attribute_value(input);
    if (value.find('\n') != std::string::npos) __builtin_trap();
    if (read_back_attribute(value) != characters) __builtin_trap();
    return 0;
}
