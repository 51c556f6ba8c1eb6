#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "term/text_result.hpp"

namespace brimlet::harness {

// The standard capabilities of a compiled terminal description, by short name.
struct TerminalDescription {
    std::vector<std::string> names;                             // the names section split at "|"
    std::set<std::string, std::less<>> booleans;                // the booleans that are set
    std::map<std::string, std::uint32_t, std::less<>> numbers;  // the numbers that are present
    std::map<std::string, std::string, std::less<>> strings;    // present strings, possibly empty

    friend bool operator==(const TerminalDescription&, const TerminalDescription&) = default;
};

// The most bytes `read_description` can look at: the header, the largest sections the
// size fields allow and the string table. Whatever follows (the extended names) is not
// read, so a caller need never load more than this.
inline constexpr std::size_t max_description_bytes =
    12 + 32767 + 44 + 1 + 39 * 4 + 414 * 2 + 32767;

// Parses a compiled description in the legacy (16-bit numbers) or the 32-bit-number
// format, or gives the reason it cannot.
TextResult<TerminalDescription> read_description(std::string_view bytes);

}  // namespace brimlet::harness
