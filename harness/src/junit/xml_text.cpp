#include "junit/xml_text.hpp"

#include "report/text.hpp"

namespace brimlet::harness {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool forbidden_control(unsigned char byte) { return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'; }

}  // namespace

std::string xml_characters(std::string_view bytes) {
    const std::string text = replace_invalid_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (forbidden_control(byte)) {
            out += replacement;
            continue;
        }
        // The text is valid UTF-8 by now, so EF BF BE and EF BF BF can only be U+FFFE and
        // U+FFFF, never the tail of another character.
        if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            out += replacement;
            i += 2;
            continue;
        }
        out += static_cast<char>(byte);
    }
    return out;
}

std::string xml_attribute_value(std::string_view text) {
    std::string out;
    for (const char c : xml_characters(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "&#xA;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string cdata_form(std::string_view bytes) {
    const std::string text = xml_characters(bytes);
    std::string out = "<![CDATA[";
    // A section is opened lazily after a line feed: a run of line feeds then becomes a
    // run of "&#xA;" with no empty section between them. Emitting the sections directly,
    // rather than removing every "<![CDATA[]]>" afterwards, leaves that text alone where
    // the check itself printed it.
    bool open = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            if (open) out += "]]>";
            out += "&#xA;";
            open = false;
            continue;
        }
        if (!open) {
            out += "<![CDATA[";
            open = true;
        }
        if (c == ']' && text.compare(i, 3, "]]>") == 0) {
            out += "]]]]><![CDATA[>";
            i += 2;
        } else if (c == '<' && text.compare(i, 2, "<?") == 0) {
            out += "<]]><![CDATA[?";
            i += 1;
        } else {
            out += c;
        }
    }
    if (!open) out += "<![CDATA[";
    out += "]]>";
    return out;
}

}  // namespace brimlet::harness
