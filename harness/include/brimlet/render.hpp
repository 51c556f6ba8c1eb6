#pragma once

// How assertion messages show values. Every assertion renders its operands through
// `brimlet::render`, which asks `brimlet::Render<T>`. To change how a type of yours is
// shown, specialise it:
//
//   template <>
//   struct brimlet::Render<Money> {
//       static std::string render(const Money& m) { return std::to_string(m.cents) + " cents"; }
//   };
//
// Without a specialisation the built-in rendering applies, chosen in this order:
// `bool`; `char` as a quoted character; other integers in decimal; floating values in
// the shortest form that reads back; texts (`std::string`, `std::string_view`, C
// strings) in double quotes with escapes; `nullptr` and null pointers as "nullptr";
// a `debug_text(value)` found next to the type; `std::optional` ("nullopt" or
// "optional(v)"); `std::variant` ("variant<i>(v)"); other pointers as their address; a
// type with `operator<<`; an enum as its underlying number; pairs and tuples as
// "(a, b)"; maps as "{k: v, ...}" and other ranges as "[a, b, ...]", cut after
// `render_element_limit` elements with a count of the rest; anything else as a
// placeholder with its size ("{8-byte object}").

#include <string>
#include <string_view>
#include <type_traits>

namespace brimlet {

// `text` between double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

template <class T>
struct Render;

// The rendering of `value` in assertion messages.
template <class T>
std::string render(const T& value);

// The number of elements a range shows before the count of the rest.
inline constexpr std::size_t render_element_limit = 32;

}  // namespace brimlet

#include <brimlet/detail/render_builtin.hpp>

namespace brimlet {

// The customisation point; the primary template is the built-in rendering.
template <class T>
struct Render {
    static std::string render(const T& value) { return detail::render_builtin(value); }
};

template <class T>
std::string render(const T& value) {
    using Plain = detail::rendered_type<T>;
    static_assert(detail::HasRender<Plain>,
                  "brimlet::Render<T> must have `static std::string render(const T&)`");
    return Render<Plain>::render(value);
}

}  // namespace brimlet
