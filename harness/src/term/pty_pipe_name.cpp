/*
 * Recognises pty pipe names by consuming a view from the left: each piece that matches is removed,
 * and the first required piece that is missing ends the check with false.
 */
#include "term/pty_pipe_name.hpp"

namespace brimlet::harness {
namespace {

// Leaves `rest` untouched on a mismatch, so the caller can try another prefix at the same place.
bool take(std::string_view& rest, std::string_view prefix) noexcept {
    if (!rest.starts_with(prefix)) return false;
    rest.remove_prefix(prefix.size());
    return true;
}

// Takes one or more characters for which `accept` holds.
template <class Accept>
bool take_run(std::string_view& rest, Accept accept) noexcept {
    std::size_t length = 0;
    while (length < rest.size() && accept(rest[length])) ++length;
    rest.remove_prefix(length);
    return length > 0;
}

bool is_hex_digit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

bool is_pty_pipe_name(std::string_view name) noexcept {
    std::string_view rest = name;
    if (!take(rest, "\\msys-") && !take(rest, "\\cygwin-")) return false;
    if (!take_run(rest, is_hex_digit) || !take(rest, "-pty") || !take_run(rest, is_digit)) return false;
    if (!take(rest, "-to-master") && !take(rest, "-from-master")) return false;
    // Nothing or a further '-' must follow: "-to-master-x" passes, "-to-masterx" does not.
    return rest.empty() || rest.front() == '-';
}

}  // namespace brimlet::harness
