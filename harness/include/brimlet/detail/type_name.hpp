/*
 * Cuts the name of `T` out of the compiler's text for the function itself, as a view into a
 * constant that lasts for the whole program.
 */
#pragma once

#include <cstddef>
#include <string_view>

namespace brimlet::detail {

// The compiler's name of a type: "std::invalid_argument".
template <class T>
constexpr std::string_view type_name() noexcept {
#if defined(__clang__)
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::string_view start = "[T = ";
    constexpr std::size_t first = function.find(start) + start.size();
    // Searching from the back keeps brackets inside the name, as in "int[3]".
    return function.substr(first, function.rfind(']') - first);
#else
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::string_view start = "[with T = ";
    constexpr std::size_t first = function.find(start) + start.size();
    // GCC may list further aliases after `T`, separated by semicolons, so the first one ends the
    // name.
    constexpr std::size_t semicolon = function.find(';', first);
    constexpr std::size_t last = semicolon == std::string_view::npos ? function.rfind(']') : semicolon;
    return function.substr(first, last - first);
#endif
}

}  // namespace brimlet::detail
