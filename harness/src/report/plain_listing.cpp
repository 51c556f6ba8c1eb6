/*
 * Writes the listing as plain text, flushing after each successful write and handing the first
 * output error back to the caller.
 */
#include "report/plain_listing.hpp"

#include <string>

namespace brimlet::harness {
namespace {

std::string counted(std::uint64_t n, std::string_view noun) {
    std::string text = std::to_string(n) + " ";
    text += noun;
    if (n != 1) text += 's';
    return text;
}

}  // namespace

IoStatus PlainListing::entry(const CheckDescriptor& descriptor, std::string_view type_word) {
    std::string line{descriptor.name};
    line += ": ";
    line += type_word;
    line += '\n';
    if (auto error = out_.write(line)) return error;
    return out_.flush();
}

IoStatus PlainListing::summary(const DiscoveryCounts& counts) {
    if (!with_summary_) return std::nullopt;
    // The leading newline sets the totals off from the entries: one test and no benchmarks gives
    // an empty line, then `1 test, 0 benchmarks`.
    std::string text = counts.tests + counts.benchmarks > 0 ? "\n" : "";
    text += counted(counts.tests, "test") + ", " + counted(counts.benchmarks, "benchmark") + "\n";
    if (auto error = out_.write(text)) return error;
    return out_.flush();
}

}  // namespace brimlet::harness
