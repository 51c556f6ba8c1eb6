#pragma once

#include <string>
#include <string_view>

#include "outcome/outcome.hpp"

namespace brimlet::harness {

// The bytes read as UTF-8, each invalid sequence (its maximal valid prefix) replaced by
// U+FFFD. Valid input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

// The shortest decimal form that reads back as the same double, never in exponent
// form, without a fractional part when the value is whole: 0.0015, 2, 0.0000001.
std::string shortest_decimal(double value);

// A time in seconds, written as shortest_decimal.
inline std::string seconds_text(Nanos time) { return shortest_decimal(seconds_of(time)); }

}  // namespace brimlet::harness
