#include "console/sections.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "report/text.hpp"

namespace brimlet::harness {

IoStatus write_section(ConsoleOutput& out, std::span<const RunEntry> entries, std::string_view title) {
    std::string header = "\n";
    header += title;
    header += ":\n";
    if (auto error = out.write_plain(header)) return error;

    std::vector<std::string_view> names;
    names.reserve(entries.size());
    // Assembled in memory so that all captured output reaches the screen in one write.
    std::string blocks;
    for (const RunEntry& entry : entries) {
        names.push_back(entry.descriptor.name);
        if (entry.output.empty()) continue;
        blocks += "---- ";
        blocks += entry.descriptor.name;
        blocks += " stdout ----\n";
        blocks += replace_invalid_utf8(entry.output);
        blocks += '\n';
    }
    if (!blocks.empty()) {
        if (auto error = out.write_plain("\n")) return error;
        if (auto error = out.write_plain(blocks)) return error;
    }

    if (auto error = out.write_plain(header)) return error;
    std::stable_sort(names.begin(), names.end());
    for (std::string_view name : names) {
        std::string line = "    ";
        line += name;
        line += '\n';
        if (auto error = out.write_plain(line)) return error;
    }
    return std::nullopt;
}

}  // namespace brimlet::harness
