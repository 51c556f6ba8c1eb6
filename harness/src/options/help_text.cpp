/*
 * Builds the help as one string: the usage line, a row per option, fixed notes, then the ways of
 * declaring checks. Option descriptions and attribute descriptions go through the same greedy word
 * filler, which returns rows without indentation; each caller adds the indentation its own column
 * needs. Widths of option rows are counted in characters rather than bytes, so text outside ASCII
 * still lines up.
 */
#include "options/help_text.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "io/utf8.hpp"

namespace brimlet::harness {
namespace {

// Descriptions start after 24 characters and fill at most 54, so a wrapped row ends by column 78
// unless a single word is longer than that.
constexpr std::size_t description_column = 24;
constexpr std::size_t description_width = 54;
constexpr std::size_t attribute_width = 80;

constexpr std::string_view closing_text =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n";

struct Attribute {
    std::string_view marker;
    std::string_view description;
};

constexpr std::array attributes{
    Attribute{"BRIMLET_CHECK(name)", "declares a function without arguments that is run as a check."},
    Attribute{"BRIMLET_BENCH(name)",
              "declares a benchmark; its body receives one argument, `brimlet::Bencher& bencher`, the "
              "benchmark context."},
    Attribute{"brimlet::should_panic",
              "an option given to BRIMLET_CHECK (`BRIMLET_CHECK(name, brimlet::should_panic)` or "
              "`brimlet::should_panic(\"text\")`): the check passes only if its code ends in a fatal stop such "
              "as a failed assertion; with a text, the stop's message must contain it."},
    Attribute{"brimlet::ignore",
              "an option given to BRIMLET_CHECK (optionally `brimlet::ignore(\"reason\")`): the harness ignores "
              "the check in normal runs; --ignored or --include-ignored run it."},
};

// A fixed ASCII set, independent of the locale; unlike std::isspace it also takes a negative char,
// as the bytes of non-ASCII text can be.
bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Greedy fill: each word joins the current row if the row stays within `width`; a word
// longer than `width` stands alone. A line without words gives no row.
void fill_words(std::string_view line, std::size_t width, std::vector<std::string>& rows) {
    std::string row;
    std::size_t row_width = 0;
    while (true) {
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        if (line.empty()) break;
        std::size_t end = 0;
        while (end < line.size() && !is_space(line[end])) ++end;
        const std::string_view word = line.substr(0, end);
        line.remove_prefix(end);
        const std::size_t word_width = character_count(word);
        // The 1 is the joining space: with 50 characters in the row, a word of 3 gives 54 and
        // still fits a width of 54, while a word of 4 starts a new row.
        const std::size_t joined_width = row.empty() ? word_width : row_width + 1 + word_width;
        if (!row.empty() && joined_width > width) {
            rows.push_back(std::move(row));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is added.
            row.clear();
            row_width = 0;
        }
        if (!row.empty()) {
            row += ' ';
            ++row_width;
        }
        row += word;
        row_width += word_width;
    }
    if (!row.empty()) rows.push_back(std::move(row));
}

// The description's rows: every line of it starts a new row, and each is filled on its own.
std::vector<std::string> description_rows(std::string_view description, std::size_t width) {
    std::vector<std::string> rows;
    // A description of nothing but white space is empty after this and gives no rows. A blank line
    // inside one adds no row either, since the filler finds no word in it: "a\n\nb" gives two
    // rows.
    std::string_view rest = trim(description);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fill_words(line, width, rows);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return rows;
}

// The names and hint come first, then the description from its column on. "-Z unstable-options"
// with its indent takes 23 characters, so one space of padding follows and the description shares
// the line. "--test-threads n_threads" takes 32 in a table with short names, so its description
// starts on the next line.
std::string option_row(const OptionDefinition& entry, bool table_has_short_names) {
    std::string row = "    ";
    if (!entry.short_name.empty()) {
        row += "-" + entry.short_name + (entry.long_name.empty() ? " " : ", ");
    } else if (table_has_short_names) {
        // Four spaces stand in for the width of "-h, ", which keeps the long names in one column.
        row += "    ";
    }
    if (!entry.long_name.empty()) row += "--" + entry.long_name + " ";
    if (entry.value == ValueKind::Required) row += entry.hint;

    const std::size_t width = character_count(row);
    // Strictly less, so that at least one space separates a hint from the description; a head of
    // exactly 24 characters moves the description down.
    if (width < description_column) {
        row.append(description_column - width, ' ');
    } else {
        row += '\n';
        row.append(description_column, ' ');
    }
    const std::string continuation = "\n" + std::string(description_column, ' ');
    const std::vector<std::string> rows = description_rows(entry.description, description_width);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) row += continuation;
        row += rows[i];
    }
    return row;
}

// Each marker in backquotes, then " - " and its description, all descriptions starting
// at one column and wrapped to stay within attribute_width.
std::string attribute_section() {
    std::size_t marker_width = 0;
    // The 2 is for the backquotes. The longest marker has 21 characters, so the width is 23, the
    // descriptions start after 4 + 23 + 3 = 30 characters and wrap at 80 - 30 = 50. Byte sizes
    // serve here because the markers are ASCII.
    for (const Attribute& attribute : attributes) marker_width = std::max(marker_width, attribute.marker.size() + 2);
    const std::size_t column = 4 + marker_width + 3;
    std::string section;
    for (const Attribute& attribute : attributes) {
        std::string head = "    `" + std::string{attribute.marker} + "`";
        // The subtraction cannot wrap below zero, because the column was derived from the longest
        // marker; that one gets no padding.
        head.append(column - 3 - head.size(), ' ');
        section += head + " - ";
        std::vector<std::string> rows;
        fill_words(attribute.description, attribute_width - column, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) section.append(column, ' ');
            section += rows[i] + "\n";
        }
    }
    return section;
}

}  // namespace

std::string help_text(std::string_view program_name, const OptionTable& table) {
    std::string text = "Usage: " + std::string{program_name} + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    // Asked once for the whole table: a single short name anywhere indents the rows that have
    // none.
    const bool short_names = table.has_short_names();
    for (const OptionDefinition& entry : table.entries()) text += option_row(entry, short_names) + "\n";
    text += "\n\n";
    // These notes end with the attribute heading and a blank line, so the attribute section has to
    // follow directly.
    text += closing_text;
    text += attribute_section();
    return text;
}

}  // namespace brimlet::harness
