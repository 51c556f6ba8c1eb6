#include "console/sections.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "io/utf8.hpp"
#include "report/text.hpp"

namespace brimlet::harness {

IoStatus write_section(ConsoleOutput& out, std::span<const RunEntry> entries, std::string_view title) {
    std::string header = "\n";
    header += title;
    header += ":\n";
    if (auto error = out.write_plain(header)) return error;

    std::vector<std::string_view> names;
    names.reserve(entries.size());
    // Assembled in memory so that the captured output reaches the screen in one write;
    // past a few MiB it goes out in pieces, so that a section of huge outputs does not
    // need a second copy of them all.
    constexpr std::size_t piece_bytes = std::size_t{4} << 20;
    std::string blocks;
    bool any_block = false;
    for (const RunEntry& entry : entries) {
        names.push_back(entry.name);
        if (entry.output.empty()) continue;
        if (!any_block) {
            if (auto error = out.write_plain("\n")) return error;
            any_block = true;
        }
        if (!blocks.empty() && blocks.size() + entry.output.size() > piece_bytes) {
            if (auto error = out.write_plain(blocks)) return error;
            blocks.clear();
        }
        blocks += "---- ";
        blocks += entry.name;
        blocks += " stdout ----\n";
        if (entry.output.size() > piece_bytes && is_valid_utf8(entry.output)) {
            // A huge output goes out as it is, without a copy.
            if (auto error = out.write_plain(blocks)) return error;
            if (auto error = out.write_plain(entry.output)) return error;
            blocks = '\n';
            continue;
        }
        blocks += replace_invalid_utf8(entry.output);
        blocks += '\n';
    }
    if (!blocks.empty()) {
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
