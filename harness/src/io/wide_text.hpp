#pragma once

#include <string>
#include <string_view>

// Text between the harness, which holds UTF-8, and the wide-character calls of Windows,
// which take and give UTF-16. Only Windows builds have these.
namespace brimlet::harness {

// Ill-formed input comes out with U+FFFD in place of what could not be converted.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace brimlet::harness
