/*
 * Builds the text of a failed assertion and then either stops or records the failure and returns.
 * `assertion_message` lays out the text, and `assertion_failed` decides what happens with it. The
 * remaining functions quote text and name types and exceptions for such messages.
 */
#include <brimlet/assert.hpp>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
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

std::string assertion_message(std::string_view expression, std::initializer_list<MessageLine> lines,
                              std::string_view why) {
    std::string message = "assertion `";
    message += expression;
    message += "` failed";
    if (!why.empty()) {
        message += ": ";
        message += why;
    }
    // At least as wide as "right", so that "left" and "right" keep their one and two
    // spaces before them whatever else is shown.
    std::size_t width = 5;
    for (const MessageLine& line : lines) width = std::max(width, line.label.size());
    for (const MessageLine& line : lines) {
        message += '\n';
        // With width 5, "left" gets 5 + 1 - 4 = 2 spaces and "right" gets one.
        message.append(width + 1 - line.label.size(), ' ');
        message += line.label;
        message += ": ";
        message += line.value;
    }
    return message;
}

void assertion_failed(OnFailure on_failure, std::string message, SourceLocation where) {
    // Outside a check there is nothing to count the expectation against: it stops.
    const ExpectationCounter tally = on_failure == OnFailure::Record ? expectation_tally() : nullptr;
    // A `Stop` failure leaves the tally null as well, so both cases end here. The lines below rely
    // on `fatal_stop` not returning.
    if (!tally) fatal_stop(std::move(message), where);
    // Atomic, so failures on several threads all count; relaxed, as the count orders no other
    // data.
    tally->failed.fetch_add(1, std::memory_order_relaxed);
    std::string report = "\nexpectation failed at ";
    report += where.file;
    report += ':' + std::to_string(where.line) + ':' + std::to_string(where.column) + ":\n";
    report += message;
    report += '\n';
    eprint(report);
}

std::string demangled_name(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    // `__cxa_demangle` allocates with `malloc`. The name has been copied by now, and freeing null
    // does nothing.
    std::free(demangled);
    return name;
}

// Call only while an exception is being handled, since `throw;` without one terminates the
// program. A `std::runtime_error` with "bad" gives `std::runtime_error("bad")`; types not derived
// from `std::exception` give just their name.
std::string current_exception_text() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string text = type != nullptr ? demangled_name(type->name()) : "unknown";
    try {
        throw;
    } catch (const std::exception& exception) {
        text += '(' + quoted(exception.what()) + ')';
    } catch (...) {
    }
    return text;
}

}  // namespace detail
}  // namespace brimlet
