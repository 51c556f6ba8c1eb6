/*
 * Checks how a run is limited to one shard by two pairs of environment settings, the harness's own
 * and the test runner's. A table feeds settings straight to read_shard_settings and expects a
 * shard, no shard or an exact error message. The ShardParse tests go through parse_command_line to
 * fix when that reading takes place: after the command line is checked, before the --logfile
 * warning is written, and with no effect on help or a listing. Refused settings come back as a
 * CommandLineError here, so no test has to catch a fatal stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "options/environment_settings.hpp"
#include "options/shard_settings.hpp"
#include "options_support.hpp"
#include "test_support/harness/environment.hpp"

namespace brimlet::harness {
namespace {

using testing::environment_of;
using testing::Settings;

// Defined before shard_cases because the table copies these strings while it is being initialised,
// and initialisation within a source file follows the order of definition.
const std::string count_env{shard_count_setting};
const std::string index_env{shard_index_setting};
const std::string runner_count_env{runner_shard_count_setting};
const std::string runner_index_env{runner_shard_index_setting};
const std::string status_env{runner_shard_status_setting};

// An empty error means that the settings are accepted, and shard then tells whether a shard comes
// out or the run stays whole. In a row with an error, shard is not looked at.
struct ShardCase {
    const char* label;
    Settings settings;
    std::optional<Shard> shard;  // when accepted
    std::string error;           // when refused
};

// Indexes count from 0, so the largest is the count less 1: index 3 with count 3 is refused, while
// 18446744073709551614 with 18446744073709551615 is accepted. A pair must be complete, and half of
// the own pair is refused even next to a good runner pair. The status file goes with the runner's
// pair: alone it has no effect, and with the own pair it is left out of the shard.
const ShardCase shard_cases[] = {
    {"nothing set", {}, std::nullopt, ""},
    {"status file alone", {{status_env, "status"}}, std::nullopt, ""},
    {"own pair", {{count_env, "3"}, {index_env, "2"}}, Shard{2, 3, std::nullopt}, ""},
    {"one shard of one", {{count_env, "1"}, {index_env, "0"}}, Shard{0, 1, std::nullopt}, ""},
    {"plus sign and leading zeros", {{count_env, "+05"}, {index_env, "004"}}, Shard{4, 5, std::nullopt}, ""},
    {"largest count",
     {{count_env, "18446744073709551615"}, {index_env, "18446744073709551614"}},
     Shard{18446744073709551614u, 18446744073709551615u, std::nullopt},
     ""},
    {"runner pair", {{runner_count_env, "4"}, {runner_index_env, "1"}}, Shard{1, 4, std::nullopt}, ""},
    {"runner pair with status file",
     {{runner_count_env, "4"}, {runner_index_env, "0"}, {status_env, "out/status"}},
     Shard{0, 4, "out/status"},
     ""},
    {"own pair wins over the runner's",
     {{count_env, "2"}, {index_env, "1"}, {runner_count_env, "9"}, {runner_index_env, "8"}, {status_env, "status"}},
     Shard{1, 2, std::nullopt},
     ""},
    {"own pair is checked even with a good runner pair",
     {{count_env, "2"}, {runner_count_env, "4"}, {runner_index_env, "1"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is set but BRIMLET_TEST_SHARD_INDEX is not: set both or neither"},
    {"index without count",
     {{index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_INDEX is set but BRIMLET_TEST_SHARD_COUNT is not: set both or neither"},
    {"runner count without index",
     {{runner_count_env, "2"}, {status_env, "status"}},
     std::nullopt,
     "TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not: set both or neither"},
    {"count not a number",
     {{count_env, "two"}, {index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is `two`, should be a number (error: invalid digit found in string)"},
    {"empty count",
     {{count_env, ""}, {index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is ``, should be a number (error: cannot parse integer from empty string)"},
    {"negative index",
     {{count_env, "2"}, {index_env, "-1"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_INDEX is `-1`, should be a number (error: invalid digit found in string)"},
    {"space around the number",
     {{count_env, "2 "}, {index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is `2 `, should be a number (error: invalid digit found in string)"},
    {"count past 64 bits",
     {{count_env, "18446744073709551616"}, {index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is `18446744073709551616`, should be a number (error: number too large to fit in "
     "target type)"},
    {"bytes that are not text",
     {{count_env, "2"}, {index_env, "\xFF"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_INDEX is `\xFF`, should be a number (error: invalid digit found in string)"},
    {"count of zero",
     {{count_env, "0"}, {index_env, "0"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is `0`, should be at least 1"},
    {"index equal to count",
     {{count_env, "3"}, {index_env, "3"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_INDEX is `3`, should be less than BRIMLET_TEST_SHARD_COUNT (`3`)"},
    {"runner index past count",
     {{runner_count_env, "2"}, {runner_index_env, "7"}},
     std::nullopt,
     "TEST_SHARD_INDEX is `7`, should be less than TEST_TOTAL_SHARDS (`2`)"},
    {"count checked before index",
     {{count_env, "x"}, {index_env, "y"}},
     std::nullopt,
     "BRIMLET_TEST_SHARD_COUNT is `x`, should be a number (error: invalid digit found in string)"},
};

// No silent stop hook is needed, since a refusal is a returned value here.
class ShardTable : public ::testing::TestWithParam<ShardCase> {};

TEST_P(ShardTable, ReadsOrRefusesTheSettings) {
    const ShardCase& c = GetParam();
    const ShardOutcome outcome = read_shard_settings(environment_of(c.settings));
    if (c.error.empty()) {
        // The streamed part is evaluated just when the assertion fails, so the error is not
        // fetched from an accepted outcome.
        ASSERT_TRUE(std::holds_alternative<std::optional<Shard>>(outcome))
            << std::get<CommandLineError>(outcome).message;
        // The optionals are compared as a whole, so a shard that turns up where none is expected
        // fails here as well.
        EXPECT_EQ(c.shard, std::get<std::optional<Shard>>(outcome));
    } else {
        // Must hold before the std::get below, which throws on an accepted outcome.
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome));
        EXPECT_EQ(c.error, std::get<CommandLineError>(outcome).message);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ShardTable, ::testing::ValuesIn(shard_cases), testing::case_name<ShardCase>);

// Takes the arguments by value, so the program name can be put in front without touching the
// caller's list. The parser expects the name as the first argument.
ParseOutcome parse(std::vector<std::string> after_name, const Settings& settings, StringSink& out) {
    after_name.insert(after_name.begin(), "scheduler_tests");
    return parse_command_line(after_name, environment_of(settings), out);
}

TEST(ShardParse, ARunCarriesItsShard) {
    StringSink out;
    const ParseOutcome outcome = parse({}, {{count_env, "2"}, {index_env, "1"}}, out);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    // The parentheses around the braces are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside.
    EXPECT_EQ(Shard({1, 2, std::nullopt}), std::get<RunOptions>(outcome).shard);
}

// Discovery lists a program once and runs the shards later, so a listing shows the
// whole selection and does not even look at the settings.
TEST(ShardParse, AListingIsNeverSplit) {
    StringSink out;
    // Both settings would be refused if they were read, since each lacks the other half of its
    // pair.
    const ParseOutcome outcome = parse({"--list"}, {{count_env, "0"}, {runner_index_env, "x"}}, out);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_EQ(std::nullopt, std::get<RunOptions>(outcome).shard);
}

TEST(ShardParse, CommandLineErrorsComeFirst) {
    StringSink out;
    // The count has no index and would be refused in its turn, but the colour error is returned,
    // so the command line is checked first.
    const ParseOutcome outcome = parse({"--color=bad"}, {{count_env, "0"}}, out);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome));
    EXPECT_EQ("argument for --color must be auto, always, or never (was bad)",
              std::get<CommandLineError>(outcome).message);
}

// The --logfile warning is the parse's only write; a bad shard must leave standard
// output empty.
TEST(ShardParse, ABadSettingWritesNothing) {
    StringSink out;
    // Both halves of the pair are present, so the refusal is about the value of the count and not
    // about a missing setting.
    const ParseOutcome outcome = parse({"--logfile", "log"}, {{count_env, "0"}, {index_env, "0"}}, out);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome));
    EXPECT_EQ("BRIMLET_TEST_SHARD_COUNT is `0`, should be at least 1", std::get<CommandLineError>(outcome).message);
    EXPECT_EQ("", out.text);
}

TEST(ShardParse, HelpIgnoresTheSettings) {
    StringSink out;
    // A count without its index would be an error in a run; with --help the outcome is still the
    // help.
    EXPECT_TRUE(std::holds_alternative<HelpShown>(parse({"--help"}, {{count_env, "0"}}, out)));
}

}  // namespace
}  // namespace brimlet::harness
