#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "options/option_table.hpp"

namespace brimlet::harness {

// What the command line gave one option: how often it occurred (short and long forms
// together) and its values in command-line order.
struct OptionMatches {
    std::size_t count = 0;
    std::vector<std::string> values;

    bool given() const noexcept { return count > 0; }
};

// A successful scan: one OptionMatches per table entry, in table order, and the free
// arguments in their order.
struct ScanResult {
    std::vector<OptionMatches> matches;
    std::vector<std::string> free_arguments;

    const OptionMatches& operator[](OptionId id) const { return matches.at(static_cast<std::size_t>(id)); }
};

// Why a scan failed, as the user is told.
struct ParseFailure {
    std::string message;
    friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

using ScanOutcome = std::variant<ScanResult, ParseFailure>;

// Scans the arguments after the program name against `table`. The first bad argument
// ends the scan; repetitions are looked for only once every argument has been read.
ScanOutcome scan_arguments(const OptionTable& table, std::span<const std::string> arguments);

}  // namespace brimlet::harness
