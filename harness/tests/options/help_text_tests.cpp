/*
 * Checks the help text at two levels. The whole text for the harness's own options is compared
 * with a golden file, and small tables built with described go through options_section, which cuts
 * out just the rows, to pin down column and wrapping rules.
 */
#include "options/help_text.hpp"

#include <gtest/gtest.h>

#include "options_support.hpp"

namespace brimlet::harness {
namespace {

TEST(HelpText, MatchesTheGoldenFile) {
    test_support::expect_golden("data/help.txt", help_text("scheduler_tests"));
}

TEST(HelpText, UsesTheProgramNameAsReceived) {
    const std::string usage = "Usage: ./out dir/scheduler_tests [OPTIONS] [FILTERS...]\n\nOptions:\n";
    // Only the start is compared, so the name must appear unquoted and with its directory and
    // space, whatever options follow.
    EXPECT_EQ(usage, help_text("./out dir/scheduler_tests").substr(0, usage.size()));
}

std::string options_section(const OptionTable& table) {
    const std::string text = help_text("p", table);
    const std::string start = "Options:\n";
    const auto begin = text.find(start) + start.size();
    // The rows end at the first run of three line feeds. Adding 1 keeps the first of them, which
    // closes the last row.
    return text.substr(begin, text.find("\n\n\n") + 1 - begin);
}

OptionDefinition described(std::string short_name, std::string long_name, std::string description,
                           std::string hint = "") {
    // A hint makes the option take a value. This has to be settled before the hint is moved from
    // below.
    const ValueKind kind = hint.empty() ? ValueKind::None : ValueKind::Required;
    return {std::move(short_name), std::move(long_name), std::move(hint), std::move(description), kind,
            Occurrence::Once};
}

// The layout rules at the edges the harness's own table does not reach.
TEST(HelpText, LaysOutRowsAtTheirEdges) {
    // Descriptions start at column 24. Twelve letters take 8 + 2 + 12 = 22 columns and two spaces
    // fill the rest; thirteen take 23, and the space after them reaches 24, so the description
    // drops to the next row. The 60-letter word does not fit behind "a " and is moved down whole,
    // not split. In the last entry runs of blanks shrink to one space and the empty line vanishes,
    // but the line break stays.
    const std::string long_word(60, 'w');
    const OptionTable table{{
        described("", "past-the-column", "on its own row", "VAL"),
        described("", "aaaaaaaaaaaaa", "reaches the column"),  // 24 characters: not shorter, so a row of its own
        described("", "aaaaaaaaaaaa", "one short of the column"),
        described("v", "", "short only"),
        described("", "quiet-one", ""),
        described("", "long-word", "a " + long_word + " b"),
        described("", "crlf", "  first line\r\n\r\n   second\tline  \r\n"),
    }};
    EXPECT_EQ("        --past-the-column VAL\n"
              "                        on its own row\n"
              "        --aaaaaaaaaaaaa \n"
              "                        reaches the column\n"
              "        --aaaaaaaaaaaa  one short of the column\n"
              "    -v                  short only\n"
              "        --quiet-one     \n"
              "        --long-word     a\n"
              "                        " + long_word + "\n"
              "                        b\n"
              "        --crlf          first line\n"
              "                        second line\n",
              options_section(table));
}

// Long names start at column 4 here, against 8 above where one row has a short name; descriptions
// stay at column 24.
TEST(HelpText, IndentsNoShortNameColumnWhenTheTableHasNone) {
    const OptionTable table{{described("", "alpha", "first"), described("", "beta", "second")}};
    EXPECT_EQ("    --alpha             first\n"
              "    --beta              second\n",
              options_section(table));
}

}  // namespace
}  // namespace brimlet::harness
