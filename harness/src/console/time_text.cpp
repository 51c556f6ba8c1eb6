#include "console/time_text.hpp"

#include <charconv>

#include "outcome/outcome.hpp"

namespace brimlet::harness {
namespace {

std::string fixed_seconds(Nanos time, int decimals) {
    // A nanosecond count is below 2^63, so its seconds have at most 10 integer digits.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds_of(time), std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    text += 's';
    return text;
}

}  // namespace

std::string check_time_text(Nanos time) { return fixed_seconds(time, 3); }

std::string run_time_text(Nanos time) { return fixed_seconds(time, 2); }

}  // namespace brimlet::harness
