#pragma once

#include <string>
#include <string_view>

namespace brimlet::harness {

// Appends `text` as the inside of a JSON string: the quote, the backslash, the control
// bytes and DEL are escaped; every other byte, non-ASCII ones included, is copied as it
// is. Valid UTF-8 in gives a valid JSON string body out.
void append_json_escaped(std::string& out, std::string_view text);

std::string json_escaped(std::string_view text);

}  // namespace brimlet::harness
