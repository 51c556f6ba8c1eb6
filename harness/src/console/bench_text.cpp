#include "console/bench_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace brimlet::harness {
namespace {

std::string fixed(double value, int decimals, std::size_t zero_fill) {
    // Fixed notation of any finite double fits: at most 309 integer digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    if (text.size() < zero_fill) text.insert(0, zero_fill - text.size(), '0');
    return text;
}

}  // namespace

std::string group_thousands(double number) {
    if (!std::isfinite(number)) return fixed(number, 2, 0);
    // The remainders below only group a magnitude; a sign goes in front of it.
    double n = std::abs(number);
    // Rounded to the written hundredths first, so that a carry reaches the groups:
    // 1999.999 is "2,000.00", not "1,1000.00". Beyond 1e15 there are no hundredths left.
    if (n < 1e15) n = std::round(n * 100) / 100;
    std::string text = number < 0 && n != 0 ? "-" : "";
    bool started = false;
    for (const double power : {1e9, 1e6, 1e3}) {
        if (started || n / power >= 1) {
            text += fixed(std::trunc(n / power), 0, started ? 3 : 0);
            text += ',';
            started = true;
        }
        n = std::fmod(n, power);
    }
    text += fixed(n, 2, started ? 6 : 0);
    return text;
}

std::string bench_text(const BenchSummary& summary) {
    std::string median = group_thousands(summary.median);
    constexpr std::size_t median_width = 14;
    std::string text;
    if (median.size() < median_width) text.assign(median_width - median.size(), ' ');
    text += median;
    text += " ns/iter (+/- ";
    text += group_thousands(summary.max - summary.min);
    text += ')';
    if (summary.mib_per_second != 0) text += " = " + std::to_string(summary.mib_per_second) + " MB/s";
    return text;
}

}  // namespace brimlet::harness
