/*
 * Checks a text against a golden file and words any mismatch as a message with the changed lines.
 * expect_golden passes the environment variable's value to golden_failure, which either rewrites
 * the golden file or compares with it, and returns a message or nothing. For a difference,
 * line_difference drops the lines both texts share at the start and at the end and prints what
 * remains as a single block. The functions keep no state in memory between calls; what lasts is
 * the golden file and the actual text beside it.
 */
#include "test_support/golden.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "test_support/files.hpp"

namespace brimlet::test_support {
namespace {

constexpr std::string_view update_variable = "BRIMLET_UPDATE_GOLDEN";
constexpr std::size_t context_lines = 3;
constexpr std::size_t most_lines_shown = 20;

// Lines with their line feeds, so that a missing last line feed is a difference too.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without a line feed find returns npos, so min picks size() - 1 and the whole rest
        // becomes the last line. The loop condition keeps size() - 1 from wrapping on an empty
        // text. "a\nb" gives "a\n" and "b".
        const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

// A line as the message shows it: control characters as \xNN, the line feed implied.
std::string visible(std::string_view line) {
    std::string out;
    const bool has_line_feed = !line.empty() && line.back() == '\n';
    if (has_line_feed) line.remove_suffix(1);
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned char, UTF-8 text stays readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    if (!has_line_feed) out += "  (no line feed at the end)";
    return out;
}

void add_lines(std::string& out, char mark, const std::vector<std::string_view>& lines, std::size_t from,
               std::size_t to) {
    // Callers keep from <= to, because to - from is unsigned. A range of 25 lines prints 20 and
    // then "... 5 more lines".
    for (std::size_t i = from; i < to && i < from + most_lines_shown; ++i) {
        out += mark;
        out += visible(lines[i]);
        out += '\n';
    }
    if (to - from > most_lines_shown) {
        // The literal becomes a std::string first, since a char added to a bare literal would only
        // move its pointer.
        out += mark + std::string("... ") + std::to_string(to - from - most_lines_shown) + " more lines\n";
    }
}

bool is_update(const char* setting) { return setting != nullptr && std::string_view(setting) == "1"; }

std::string update_hint(const std::filesystem::path& golden) {
    return "; with " + std::string(update_variable) + "=1 the test rewrites " + golden.string() + " instead";
}

}  // namespace

std::filesystem::path actual_path(const std::filesystem::path& golden) {
    std::filesystem::path actual = golden;
    actual += ".actual";
    return actual;
}

std::string line_difference(std::string_view expected, std::string_view actual) {
    const std::vector<std::string_view> old_lines = lines_of(expected);
    const std::vector<std::string_view> new_lines = lines_of(actual);
    std::size_t same_start = 0;
    while (same_start < old_lines.size() && same_start < new_lines.size() &&
           old_lines[same_start] == new_lines[same_start]) {
        ++same_start;
    }
    std::size_t same_end = 0;
    // Only lines left over from the start scan may match here, so no line is counted in both. From
    // "a\n" to "a\na\n" the start takes one line, no old line is left, and the result is one "+a".
    while (same_end < old_lines.size() - same_start && same_end < new_lines.size() - same_start &&
           old_lines[old_lines.size() - 1 - same_end] == new_lines[new_lines.size() - 1 - same_end]) {
        ++same_end;
    }
    // Subtracting the smaller value keeps the unsigned result from wrapping: same_start 2 gives 0,
    // and 5 gives 2.
    const std::size_t context_from = same_start - std::min(same_start, context_lines);
    std::string out = "@@ from line " + std::to_string(same_start + 1) + " @@\n";
    add_lines(out, ' ', old_lines, context_from, same_start);
    add_lines(out, '-', old_lines, same_start, old_lines.size() - same_end);
    add_lines(out, '+', new_lines, same_start, new_lines.size() - same_end);
    const std::size_t after = new_lines.size() - same_end;
    add_lines(out, ' ', new_lines, after, std::min(new_lines.size(), after + context_lines));
    return out;
}

std::optional<std::string> golden_failure(const std::filesystem::path& golden, std::string_view actual,
                                          const char* update_setting) {
    std::error_code ignored;
    if (is_update(update_setting)) {
        if (!write_file(golden, actual)) return "cannot write the golden file " + golden.string();
        std::filesystem::remove(actual_path(golden), ignored);
        return std::nullopt;
    }
    const bool present = std::filesystem::is_regular_file(golden, ignored);
    // A missing file reads as empty text, so `present` is tested as well; otherwise an empty
    // actual text would match a golden file that does not exist.
    const std::string expected = present ? read_file(golden) : std::string();
    if (present && expected == actual) {
        std::filesystem::remove(actual_path(golden), ignored);
        return std::nullopt;
    }
    const std::filesystem::path beside = actual_path(golden);
    const std::string left = write_file(beside, actual) ? "the actual text is in " + beside.string()
                                                        : "the actual text could not be written to " + beside.string();
    if (!present) return "the golden file " + golden.string() + " is missing (" + left + update_hint(golden) + ")";
    return "the text differs from the golden file " + golden.string() + " (" + left + update_hint(golden) + "):\n" +
           line_difference(expected, actual);
}

void expect_golden(const std::filesystem::path& golden, std::string_view actual, SourceLocation where) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    if (const auto failure = golden_failure(golden, actual, std::getenv(std::string(update_variable).c_str()))) {
        // This failure is not fatal: the calling test goes on after a mismatch.
        ADD_FAILURE_AT(std::string(where.file).c_str(), static_cast<int>(where.line)) << *failure;
    }
}

}  // namespace brimlet::test_support
