#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include <brimlet/source_location.hpp>

namespace brimlet {

// `text` between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

namespace detail {

[[noreturn]] void fail_assertion(std::string_view op, const std::string& left, const std::string& right,
                                 SourceLocation where);

// The rendering of an operand in an assertion message: texts quoted, numbers in decimal,
// anything else through a `debug_text` found next to its type.
template <class T>
std::string render(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return quoted(std::string_view{value});
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else {
        return debug_text(value);
    }
}

}  // namespace detail

// Ends the check with a fatal stop at the assertion's own place when the two differ:
// "assertion `left == right` failed\n  left: {actual}\n right: {expected}".
template <class T>
void assert_equal(const T& actual, const std::type_identity_t<T>& expected,
                  SourceLocation where = SourceLocation::current(sizeof("assert_equal") - 1)) {
    if (!(actual == expected)) {
        detail::fail_assertion("==", detail::render(actual), detail::render(expected), where);
    }
}

template <class T>
void assert_not_equal(const T& actual, const std::type_identity_t<T>& expected,
                      SourceLocation where = SourceLocation::current(sizeof("assert_not_equal") - 1)) {
    if (actual == expected) {
        detail::fail_assertion("!=", detail::render(actual), detail::render(expected), where);
    }
}

}  // namespace brimlet
