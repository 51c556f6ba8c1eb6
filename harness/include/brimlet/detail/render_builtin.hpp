/*
 * Turns a value into message text by choosing one branch of `render_builtin` from its type while
 * compiling. The concepts and traits at the top sort types into kinds, and the branches rely on
 * them together with their order. Optionals, variants, tuples and ranges go back through
 * `::brimlet::render` for what they hold, so a specialised `Render` also applies inside
 * containers. `render_element_limit` must be declared before this header is read, because
 * `render_range` names it directly.
 */
#pragma once

// The built-in renderings behind brimlet::Render; include <brimlet/render.hpp> instead.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace brimlet {

template <class T>
struct Render;
// Declared ahead of the templates below: their calls are qualified, so argument-dependent lookup
// would not find a later declaration.
template <class T>
std::string render(const T& value);
std::string quoted(std::string_view text);

namespace detail {

// A character array renders, and is rendered as, the text it holds.
template <class T>
using rendered_type = std::conditional_t<
    std::is_array_v<std::remove_cvref_t<T>> &&
        std::is_same_v<std::remove_cv_t<std::remove_all_extents_t<std::remove_cvref_t<T>>>, char>,
    std::string_view, std::remove_cvref_t<T>>;

// The primary `Render` meets this by its declared signature alone, so in practice it catches
// specialisations whose `render` is missing or returns something else.
template <class T>
concept HasRender = requires(const T& value) {
    { Render<T>::render(value) } -> std::convertible_to<std::string>;
};

// The pieces that need no template, kept out of every check file.
std::string render_char(char c);
std::string render_code_point(std::uint32_t code);
std::string render_signed(long long value);
std::string render_unsigned(unsigned long long value);
// One overload per precision, since 0.1f widened to double would need more digits to read back
// than it does as a float.
std::string render_floating(float value);
std::string render_floating(double value);
std::string render_floating(long double value);
std::string render_address(std::uintptr_t address);
std::string render_placeholder(std::size_t size);
using StreamWriter = void (*)(std::ostream& out, const void* value);
std::string render_streamed(StreamWriter write, const void* value);

// Matches the bare type only, not a const one; `rendered_type` has removed the qualifiers before a
// value gets here.
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_variant = false;
template <class... Ts>
inline constexpr bool is_variant<std::variant<Ts...>> = true;

template <class T>
concept CharPointer = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

// Null pointers and C strings are kept out although they convert to `std::string_view`: that
// conversion reads the characters, so null has to be tested first.
template <class T>
concept TextLike = !std::is_null_pointer_v<T> && !CharPointer<T> && std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept HasDebugText = requires(const T& value) {
    { debug_text(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) { out << value; };

// Asked of a const reference, so a type that can be iterated only when it is mutable does not
// count.
template <class T>
concept RangeLike = requires(const T& range) {
    std::begin(range);
    std::end(range);
};

template <class T>
using element_type = std::remove_cvref_t<decltype(*std::begin(std::declval<const T&>()))>;

// A range whose elements are ranges of the same type (a file path is one) would render
// forever; it is not treated as a range.
template <class T>
concept ElementRange = RangeLike<T> && !std::is_same_v<element_type<T>, T>;

// A set has `key_type` but no `mapped_type`, so it renders in square brackets like a list.
template <class T>
concept MapLike = ElementRange<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

// `std::array` has a `tuple_size` too; excluding ranges makes it render as "[1, 2]" rather than
// "(1, 2)".
template <class T>
concept TupleLike = !RangeLike<T> && requires { std::tuple_size<T>::value; };

// The comma fold runs left to right, so a pair of 1 and true becomes "(1, true)", and an empty
// tuple gives "()".
template <class Tuple, std::size_t... I>
std::string render_tuple(const Tuple& value, std::index_sequence<I...>) {
    std::string text = "(";
    ((text += (I == 0 ? "" : ", "), text += ::brimlet::render(std::get<I>(value))), ...);
    return text + ")";
}

template <class Range>
std::string render_range(const Range& range) {
    constexpr bool is_map = MapLike<Range>;
    std::string text = is_map ? "{" : "[";
    std::size_t shown = 0, rest = 0;
    // Runs to the end even past the limit, because the rest is counted by walking it; this needs
    // no `size()`, but the range must be finite. With 35 elements, 32 are rendered and the text
    // ends in ", ... (3 more)]".
    for (const auto& element : range) {
        if (shown == render_element_limit) {
            ++rest;
            continue;
        }
        if (shown++ > 0) text += ", ";
        if constexpr (is_map) {
            text += ::brimlet::render(element.first) + ": " + ::brimlet::render(element.second);
        } else {
            text += ::brimlet::render(element);
        }
    }
    if (rest > 0) text += ", ... (" + std::to_string(rest) + " more)";
    return text + (is_map ? "}" : "]");
}

// The cast holds only if `value` points to a `T`; `render_builtin` ensures it by passing this
// function and the address for the same type.
template <class T>
void write_streamed(std::ostream& out, const void* value) {
    out << *static_cast<const T*>(value);
}

// The order of the branches matters, as many types fit several: `bool` and `char` are also
// integral, and a `std::string` is also a range and streamable. Moving a broad test up would
// change how such types are shown.
template <class T>
std::string render_builtin(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return render_char(value);
    } else if constexpr (std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
                         std::is_same_v<T, char32_t>) {
        return render_code_point(static_cast<std::uint32_t>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        // `signed char` comes here and `unsigned char` to the next branch, so both show as
        // numbers, not characters.
        return render_signed(value);
    } else if constexpr (std::is_integral_v<T>) {
        return render_unsigned(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return render_floating(value);
    } else if constexpr (std::is_null_pointer_v<T>) {
        return "nullptr";
    } else if constexpr (CharPointer<T>) {
        return value == nullptr ? "nullptr" : ::brimlet::quoted(value);
    } else if constexpr (TextLike<T>) {
        return ::brimlet::quoted(std::string_view(value));
    } else if constexpr (HasDebugText<T>) {
        return std::string(debug_text(value));
    } else if constexpr (is_optional<T>) {
        return value ? "optional(" + ::brimlet::render(*value) + ")" : "nullopt";
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        return "monostate";
    } else if constexpr (is_variant<T>) {
        // Tested first because `std::visit` throws on a variant that holds nothing.
        if (value.valueless_by_exception()) return "variant(valueless)";
        return std::visit(
            [&](const auto& held) {
                return "variant<" + std::to_string(value.index()) + ">(" + ::brimlet::render(held) + ")";
            },
            value);
    } else if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) return "nullptr";
        std::uintptr_t address = 0;
        static_assert(sizeof(value) == sizeof(address), "a pointer that does not fit an address");
        // Copying the bytes works for function pointers as well, which `static_cast` cannot turn
        // into `const void*`.
        std::memcpy(&address, &value, sizeof(address));
        return render_address(address);
    } else if constexpr (Streamable<T>) {
        return render_streamed(&write_streamed<T>, &value);
    } else if constexpr (std::is_enum_v<T>) {
        // Reached by enums that cannot be streamed, such as an `enum class` without `operator<<`.
        // The number is rendered by its own type, so an underlying `char` shows as a quoted
        // character.
        return ::brimlet::render(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (TupleLike<T>) {
        return render_tuple(value, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (ElementRange<T>) {
        return render_range(value);
    } else {
        // A range nested in its own type also ends here if no earlier branch took it.
        return render_placeholder(sizeof(T));
    }
}

}  // namespace detail
}  // namespace brimlet
