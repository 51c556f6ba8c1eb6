#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "term/text_result.hpp"

namespace brimlet::harness {

// The variables a capability string can set with %P and read with %g.
struct ExpansionVariables {
    std::array<std::int32_t, 26> static_variables{};   // "A" to "Z"
    std::array<std::int32_t, 26> dynamic_variables{};  // "a" to "z"
};

// The bytes to send for a parameterised capability string, given up to nine numeric
// parameters (more are ignored, missing ones are 0), or the text of the error that
// stops the expansion. Only numbers are supported, so %l and %s always fail.
//
// Where the capability language leaves the outcome open:
// - "%/" and "%m" by zero fail with "division by zero"; the smallest number divided by
//   -1 wraps to itself, and its remainder is 0, like every other overflow here;
// - a width or precision above 65535 fails ("format width overflow", "format precision
//   overflow"), which bounds what one format can write;
// - a capability that ends inside a "%" sequence fails ("unexpected end of capability");
//   one that ends while a condition is being skipped simply ends.
TextResult<std::string> expand_capability(std::string_view capability, std::span<const std::int32_t> parameters,
                                          ExpansionVariables& variables);

}  // namespace brimlet::harness
