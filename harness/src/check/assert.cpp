#include <brimlet/assert.hpp>

#include <cstdio>

#include <brimlet/fatal_stop.hpp>

namespace brimlet {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned char>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

namespace detail {

void fail_assertion(std::string_view op, const std::string& left, const std::string& right,
                    SourceLocation where) {
    std::string message = "assertion `left ";
    message += op;
    message += " right` failed\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    fatal_stop(std::move(message), where);
}

}  // namespace detail
}  // namespace brimlet
