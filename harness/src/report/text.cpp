#include "report/text.hpp"

#include <charconv>
#include <cmath>

namespace brimlet::harness {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Valid bytes are not copied one by one: each run of them, usually the whole text,
    // is appended in one piece when an invalid sequence or the end is reached.
    std::size_t run_start = 0;
    std::size_t i = 0;
    const auto replace = [&](std::size_t length) {
        out.append(bytes.data() + run_start, i - run_start);
        out += replacement;
        i += length;
        run_start = i;
    };
    // Raw bytes for the scan: indexing a pointer stays cheap even in unoptimised and
    // sanitizer builds, where the tests push hundreds of megabytes through here.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Continuation bytes expected after `lead`, and the range the first of them must
        // lie in (narrower for the leads that would allow overlong forms or surrogates).
        std::size_t need = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (in(lead, 0xC2, 0xDF)) {
            need = 1;
        } else if (lead == 0xE0) {
            need = 2, low = 0xA0;
        } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
            need = 2;
        } else if (lead == 0xED) {
            need = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            need = 3, low = 0x90;
        } else if (in(lead, 0xF1, 0xF3)) {
            need = 3;
        } else if (lead == 0xF4) {
            need = 3, high = 0x8F;
        } else {
            replace(1);
            continue;
        }
        std::size_t taken = 1;
        while (taken <= need && i + taken < size) {
            const unsigned char c = data[i + taken];
            if (!(taken == 1 ? in(c, low, high) : in(c, 0x80, 0xBF))) break;
            ++taken;
        }
        if (taken == need + 1) {
            i += taken;
        } else {
            replace(taken);
        }
    }
    out.append(bytes.data() + run_start, bytes.size() - run_start);
    return out;
}

std::string shortest_decimal(double value) {
    // Negative zero (from 0 * -1, say) is zero too, and written as the plain digit.
    if (!std::isfinite(value) || value == 0) return "0";
    // Fixed notation of a double needs at most 309 integer digits plus the shortest
    // round-trip fraction; 400 bytes covers every finite value.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace brimlet::harness
