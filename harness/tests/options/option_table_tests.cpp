/*
 * Checks the rules an OptionTable enforces while it is built, and that the harness's own table
 * lines up with OptionId. Bad tables are built inside stop_message, which gives back the message
 * to compare.
 */
#include "options/option_table.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "options_support.hpp"

namespace brimlet::harness {
namespace {

using OptionTableBuild = testing::SilentStops;

// A flag without hint or description, for tests where only the names matter.
OptionDefinition named(std::string short_name, std::string long_name) {
    return {std::move(short_name), std::move(long_name), "", "", ValueKind::None, Occurrence::Once};
}

TEST_F(OptionTableBuild, RejectsNamesThatCouldNotBeReached) {
    // The scanner reads "-ab" as a group of short options and "--x" as the short option x, so
    // neither of the first two names could ever match an argument.
    const std::pair<OptionDefinition, const char*> cases[] = {
        {named("ab", "alpha"), "the short option name `ab` has more than one character"},
        {named("", "x"), "the long option name `x` has one character; make it a short name"},
        {named("", ""), "an option needs a short or a long name"},
    };
    for (const auto& c : cases) {
        // A valid entry goes first, so the check has to look past the first row.
        EXPECT_EQ(c.second, testing::stop_message([&] { OptionTable{{named("q", "quiet"), c.first}}; }));
    }
}

TEST_F(OptionTableBuild, CountsNameLengthInCharacters) {
    // Two bytes, one character: a valid short name.
    const OptionTable table{{named("\xC3\xA9", "\xC3\xA9t\xC3\xA9")}};
    // Counted in bytes, the short name would have length 2 and building the table would stop with
    // the message for "ab".
    EXPECT_EQ(0u, table.find_short("\xC3\xA9"));
}

// The settings address rows by OptionId, so the enumeration must follow the table.
TEST(OptionTable, RowsFollowTheOptionIds) {
    // NoCapture and Nocapture are separate options whose names differ only in the dash. Unstable
    // has no long name, so its primary name is the short "Z".
    const std::pair<OptionId, const char*> rows[] = {
        {OptionId::IncludeIgnored, "include-ignored"},
        {OptionId::Ignored, "ignored"},
        {OptionId::ForceRunInProcess, "force-run-in-process"},
        {OptionId::ExcludeShouldPanic, "exclude-should-panic"},
        {OptionId::Test, "test"},
        {OptionId::Bench, "bench"},
        {OptionId::List, "list"},
        {OptionId::FailFast, "fail-fast"},
        {OptionId::Help, "help"},
        {OptionId::Logfile, "logfile"},
        {OptionId::NoCapture, "no-capture"},
        {OptionId::TestThreads, "test-threads"},
        {OptionId::Skip, "skip"},
        {OptionId::Quiet, "quiet"},
        {OptionId::Exact, "exact"},
        {OptionId::Color, "color"},
        {OptionId::Format, "format"},
        {OptionId::ShowOutput, "show-output"},
        {OptionId::Unstable, "Z"},
        {OptionId::ReportTime, "report-time"},
        {OptionId::EnsureTime, "ensure-time"},
        {OptionId::Shuffle, "shuffle"},
        {OptionId::ShuffleSeed, "shuffle-seed"},
        {OptionId::Nocapture, "nocapture"},
    };
    // An option added to the table but not to this list fails here, before the ids are used as
    // indexes.
    ASSERT_EQ(std::size(rows), accepted_options().size());
    for (const auto& [id, name] : rows) {
        EXPECT_EQ(name, accepted_options()[static_cast<std::size_t>(id)].primary_name());
    }
    // The hidden entry is accepted but not listed.
    EXPECT_EQ(accepted_options().size() - 1, option_table().size());
    // The size alone would not tell which entry was left out, so the hidden name is looked up as
    // well.
    EXPECT_FALSE(option_table().find_long("nocapture"));
}

}  // namespace
}  // namespace brimlet::harness
