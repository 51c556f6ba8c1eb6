/*
 * Checks how a command line and the environment settings around it become RunOptions, and which
 * error or fatal stop comes out when they cannot. Most checks are rows of one table: parse puts a
 * program name in front of the row's arguments, turns its settings into an environment and runs
 * the parser, and the options that come back are compared as rendered text with default options
 * after the row's change. Separate tests cover help, failed writes and settings whose bad values
 * end in a FatalStop instead of a returned error. Many cases hold several mistakes at once,
 * because the order of the parser's steps decides which one the user sees.
 */
#include "options/settings.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "options/environment_settings.hpp"
#include "options/help_text.hpp"
#include "options_support.hpp"
#include "test_support/harness/environment.hpp"

namespace brimlet::harness {
namespace {

using std::chrono::milliseconds;
using Args = std::vector<std::string>;
using testing::environment_of;
using testing::Settings;

// Owned strings, from which the Settings entries are built. They must stay above interpret_cases:
// objects in one source file are initialised in the order of their definition, and the table
// copies these values while it is itself being built at start-up.
const std::string unlock{unstable_setting};
const std::string no_capture_env{no_capture_setting};
const std::string shuffle_env{shuffle_setting};
const std::string seed_env{shuffle_seed_setting};
const std::string unit_env{unit_time_setting};
const std::string integration_env{integration_time_setting};
const std::string doc_env{doc_time_setting};
// The byte 0xFF cannot occur in valid UTF-8, so a setting with this value is present but is not
// text.
const std::string invalid_utf8 = "\xFF";

// Joins the two tick counts, warn first. The literals a test passes are converted to the
// threshold's own duration type before they get here, so 60 seconds and 60000 milliseconds print
// alike.
std::string show(const TimeThreshold& t) {
    return std::to_string(t.warn.count()) + "/" + std::to_string(t.critical.count());
}

// Every field, so that comparing two renderings also catches a field set by mistake.
std::string render(const RunOptions& o) {
    std::string text;
    // gtest shows a line-by-line difference for texts that do not match, so one line per field
    // makes the wrong option stand out.
    const auto field = [&text](const char* name, const std::string& value) {
        text += std::string{name} + "=" + value + "\n";
    };
    const auto flag = [](bool value) { return std::string{value ? "true" : "false"}; };
    // The quotes keep an empty list apart from a list that holds one empty string: [] against
    // [''].
    const auto list = [](const std::vector<std::string>& values) {
        std::string joined = "[";
        for (const std::string& value : values) joined += "'" + value + "'";
        return joined + "]";
    };
    field("list", flag(o.list));
    field("filters", list(o.filters));
    field("exact", flag(o.exact));
    field("skip", list(o.skip));
    // Enumerations are compared by their numbers. Both sides of a comparison pass through this
    // function, so the values themselves do not matter, just whether they agree.
    field("ignored_mode", std::to_string(static_cast<int>(o.ignored_mode)));
    field("exclude_should_panic", flag(o.exclude_should_panic));
    field("run_checks", flag(o.run_checks));
    field("run_benchmarks", flag(o.run_benchmarks));
    field("force_run_in_process", flag(o.force_run_in_process));
    field("fail_fast", flag(o.fail_fast));
    field("no_capture", flag(o.no_capture));
    field("show_output", flag(o.show_output));
    field("color", std::to_string(static_cast<int>(o.color)));
    field("format", std::to_string(static_cast<int>(o.format)));
    // An unset optional prints as a dash, which differs from a number and from an empty file name.
    // A row must not use a file called -, since that would look the same as no file.
    field("logfile", o.logfile.value_or("-"));
    field("test_threads", o.test_threads ? std::to_string(*o.test_threads) : "-");
    field("shuffle", flag(o.shuffle));
    field("shuffle_seed", o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "-");
    // The whole group is optional: a dash means that no limits were built, which is not the same
    // as limits that hold their default values.
    if (o.time_limits) {
        field("time_limits", flag(o.time_limits->ensure_time) + " " + show(o.time_limits->unit) + " " +
                                 show(o.time_limits->integration) + " " + show(o.time_limits->doc));
    } else {
        field("time_limits", "-");
    }
    // The index comes before the count, so index 1 of 2 without a status file prints as 1/2 -. No
    // row of this file's table expects a shard, so one that appears by mistake shows up here as a
    // difference.
    if (o.shard) {
        field("shard", std::to_string(o.shard->index) + "/" + std::to_string(o.shard->count) + " " +
                           o.shard->status_file.value_or("-"));
    } else {
        field("shard", "-");
    }
    return text;
}

// Puts a program name in front, since the parser takes the first argument as the name and reads
// options after it. The help text repeats this name, and the help test relies on that.
ParseOutcome parse(const Args& after_name, const Settings& settings, Sink& out) {
    Args arguments{"scheduler_tests"};
    arguments.insert(arguments.end(), after_name.begin(), after_name.end());
    return parse_command_line(arguments, environment_of(settings), out);
}

// What a case expects: the changes from the default options, or an error message.
using Change = std::function<void(RunOptions&)>;

// One row of the table: a command line, the environment it runs in and the result. The alternative
// held by expected decides which branch of the test runs: a Change means that the parse must
// succeed, a CommandLineError that it must fail with exactly this message.
struct InterpretCase {
    const char* label;
    Args arguments;
    Settings settings;
    std::variant<Change, CommandLineError> expected;
    // Text the parse must have written. Because of the empty default, a row that says nothing
    // about output still asserts that there was none.
    std::string written = "";
};

// Takes the flag's name without dashes, as the message quotes it, so gated_flag("shuffle") begins
// with: The "shuffle" flag.
CommandLineError gated_flag(const char* name) {
    return {"The \"" + std::string{name} + "\" flag is only accepted on the nightly compiler with -Z unstable-options"};
}

// Limits expected when no time setting supplies a value; the leading false is ensure_time. The
// numbers are spelled out and not read from the parser, so a changed default makes a test fail.
const TimeLimits default_limits{false, {milliseconds(50), milliseconds(100)}, {milliseconds(500), milliseconds(1000)},
                                {milliseconds(500), milliseconds(1000)}};

// The row then expects exactly a default RunOptions. The rows for --color=auto, --test and
// --format pretty use it too, which ties those words to the defaults.
const Change unchanged = [](RunOptions&) {};

// Rows with two mistakes fix the order of the steps. An unknown option is found during the scan,
// before help is looked at. Gated flags are checked in an order of their own, whatever their order
// on the command line, and before a gated format. Among the other checks the ignored modes come
// before the thread count, the thread count before the colour, and the colour before the format.
// Moving a step in the parser changes which message a user sees first, and these rows then fail.
const InterpretCase interpret_cases[] = {
    {"defaults", {}, {}, unchanged},
    {"help is checked only after the scan", {"--help", "--frobnicate"}, {},
     CommandLineError{"Unrecognized option: 'frobnicate'"}},
    {"Z without the unlock setting", {"-Z", "unstable-options"}, {},
     CommandLineError{"the option `Z` is only accepted on the nightly compiler"}},
    {"unlock setting that is not text counts as absent",
     {"-Zunstable-options"}, {{unlock, invalid_utf8}},
     CommandLineError{"the option `Z` is only accepted on the nightly compiler"}},
    {"Z with another value", {"-Z", "foo"}, {{unlock, ""}}, CommandLineError{"Unrecognized option to `Z`"}},
    {"Z unlocked by the empty value", {"--Z=unstable-options"}, {{unlock, ""}}, unchanged},
    {"force-run-in-process gated", {"--force-run-in-process"}, {}, gated_flag("force-run-in-process")},
    {"exclude-should-panic gated", {"--exclude-should-panic"}, {}, gated_flag("exclude-should-panic")},
    {"fail-fast gated", {"--fail-fast"}, {}, gated_flag("fail-fast")},
    {"report-time gated", {"--report-time"}, {}, gated_flag("report-time")},
    {"ensure-time gated", {"--ensure-time"}, {}, gated_flag("ensure-time")},
    {"shuffle gated", {"--shuffle"}, {}, gated_flag("shuffle")},
    {"gates are checked in their fixed order", {"--shuffle", "--fail-fast", "--force-run-in-process"}, {},
     gated_flag("force-run-in-process")},
    {"a gated flag before a gated format", {"--format", "json", "--shuffle"}, {}, gated_flag("shuffle")},
    {"shuffle-seed gated", {"--shuffle-seed", "5"}, {},
     CommandLineError{"The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z unstable-options"}},
    {"unstable flags when enabled",
     {"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"}, {{unlock, "1"}},
     [](RunOptions& o) {
         // These flags need both halves of the unlock: -Z unstable-options on the command line and
         // the unlock setting in the environment. The rows above show the same flags refused
         // without them.
         o.force_run_in_process = true;
         o.exclude_should_panic = true;
         o.fail_fast = true;
     }},
    {"report-time builds the default limits", {"-Zunstable-options", "--report-time"}, {{unlock, "1"}},
     [](RunOptions& o) { o.time_limits = default_limits; }},
    {"ensure-time with settings",
     {"-Zunstable-options", "--ensure-time"},
     {{unlock, "1"}, {unit_env, "10,1500"}, {doc_env, invalid_utf8}},
     [](RunOptions& o) {
         // Start from the defaults, then replace what the settings change. The doc setting is not
         // valid text and counts as absent, so doc keeps 500 and 1000 ms.
         o.time_limits = default_limits;
         // Must follow the assignment above, which brings in ensure_time as false.
         o.time_limits->ensure_time = true;
         // The setting 10,1500 gives the warn time and then the critical time, in milliseconds.
         o.time_limits->unit = {milliseconds(10), milliseconds(1500)};
     }},
    {"time settings are not read without the time options",
     {"-Zunstable-options"}, {{unlock, "1"}, {unit_env, "bad"}}, unchanged},
    {"shuffle setting on", {"-Zunstable-options"}, {{unlock, "1"}, {shuffle_env, ""}},
     [](RunOptions& o) { o.shuffle = true; }},
    {"shuffle setting off", {"-Zunstable-options"}, {{unlock, "1"}, {shuffle_env, "0"}}, unchanged},
    {"shuffle setting ignored without Z", {}, {{shuffle_env, "1"}}, unchanged},
    {"shuffle flag", {"-Zunstable-options", "--shuffle"}, {{unlock, "1"}, {shuffle_env, "0"}},
     [](RunOptions& o) { o.shuffle = true; }},
    {"largest shuffle seed", {"-Zunstable-options", "--shuffle-seed", "18446744073709551615"}, {{unlock, "1"}},
     [](RunOptions& o) { o.shuffle_seed = std::numeric_limits<std::uint64_t>::max(); }},
    {"shuffle seed one too large", {"-Zunstable-options", "--shuffle-seed", "18446744073709551616"}, {{unlock, "1"}},
     CommandLineError{"argument for --shuffle-seed must be a number (error: number too large to fit in target type)"}},
    {"empty shuffle seed", {"-Zunstable-options", "--shuffle-seed="}, {{unlock, "1"}},
     CommandLineError{"argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"}},
    {"shuffle seed flag wins over a bad setting",
     {"-Zunstable-options", "--shuffle-seed", "+7"}, {{unlock, "1"}, {seed_env, "bad"}},
     [](RunOptions& o) { o.shuffle_seed = 7; }},
    {"shuffle seed setting", {"-Zunstable-options"}, {{unlock, "1"}, {seed_env, "42"}},
     [](RunOptions& o) { o.shuffle_seed = 42; }},
    {"shuffle seed setting ignored without Z", {}, {{seed_env, "bad"}}, unchanged},
    {"plain flags and lists",
     {"--exact", "--list", "--show-output", "--skip", "a", "f1", "--skip", "b", "--", "-x"}, {},
     [](RunOptions& o) {
         o.exact = true;
         o.list = true;
         o.show_output = true;
         // A repeated --skip adds to the list in command-line order, and a filter may stand
         // between options.
         o.skip = {"a", "b"};
         // After a bare -- the rest counts as filters, so -x is taken as a filter here and not as
         // an unknown option.
         o.filters = {"f1", "-x"};
     }},
    {"bench alone", {"--bench"}, {}, [](RunOptions& o) {
         // By itself --bench also turns the ordinary checks off. The next row adds --test, and
         // run_checks then keeps its default.
         o.run_benchmarks = true;
         o.run_checks = false;
     }},
    {"bench and test", {"--bench", "--test"}, {}, [](RunOptions& o) { o.run_benchmarks = true; }},
    {"test alone", {"--test"}, {}, unchanged},
    {"include ignored", {"--include-ignored"}, {}, [](RunOptions& o) { o.ignored_mode = IgnoredMode::Include; }},
    {"only ignored", {"--ignored"}, {}, [](RunOptions& o) { o.ignored_mode = IgnoredMode::Only; }},
    {"both ignored modes", {"--include-ignored", "--ignored"}, {},
     CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"}},
    {"ignored modes before the thread count", {"--test-threads=0", "--include-ignored", "--ignored"}, {},
     CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"}},
    {"hidden nocapture", {"--nocapture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
    {"no-capture", {"--no-capture"}, {{no_capture_env, "0"}}, [](RunOptions& o) { o.no_capture = true; }},
    {"no-capture setting empty", {}, {{no_capture_env, ""}}, [](RunOptions& o) { o.no_capture = true; }},
    {"no-capture setting 0", {}, {{no_capture_env, "0"}}, unchanged},
    {"no-capture setting not text", {}, {{no_capture_env, invalid_utf8}}, unchanged},
    {"test threads with plus", {"--test-threads=+4"}, {}, [](RunOptions& o) { o.test_threads = 4; }},
    {"test threads zero", {"--test-threads=0"}, {}, CommandLineError{"argument for --test-threads must not be 0"}},
    {"test threads takes --list", {"--test-threads", "--list"}, {},
     CommandLineError{"argument for --test-threads must be a number > 0 (error: invalid digit found in string)"}},
    {"test threads empty", {"--test-threads="}, {},
     CommandLineError{"argument for --test-threads must be a number > 0 "
                      "(error: cannot parse integer from empty string)"}},
    {"test threads too large", {"--test-threads=18446744073709551616"}, {},
     CommandLineError{"argument for --test-threads must be a number > 0 "
                      "(error: number too large to fit in target type)"}},
    {"thread count before colour", {"--color=bad", "--test-threads=0"}, {},
     CommandLineError{"argument for --test-threads must not be 0"}},
    {"colour words", {"--color", "always"}, {}, [](RunOptions& o) { o.color = ColorChoice::Always; }},
    {"colour never", {"--color=never"}, {}, [](RunOptions& o) { o.color = ColorChoice::Never; }},
    {"colour auto", {"--color=auto"}, {}, unchanged},
    {"colour words are case sensitive", {"--color", "Always"}, {},
     CommandLineError{"argument for --color must be auto, always, or never (was Always)"}},
    {"colour before format", {"--format=xml", "--color=bad"}, {},
     CommandLineError{"argument for --color must be auto, always, or never (was bad)"}},
    {"quiet alone", {"--quiet"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"format wins over quiet", {"-q", "--format", "pretty"}, {}, unchanged},
    {"terse", {"--format=terse"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
    {"json gated", {"--format", "json"}, {},
     CommandLineError{"The \"json\" format is only accepted on the nightly compiler with -Z unstable-options"}},
    {"junit gated", {"--format=junit"}, {},
     CommandLineError{"The \"junit\" format is only accepted on the nightly compiler with -Z unstable-options"}},
    {"json enabled", {"-Zunstable-options", "-q", "--format", "json"}, {{unlock, "1"}},
     [](RunOptions& o) { o.format = ReportFormat::Json; }},
    {"junit enabled", {"-Zunstable-options", "--format", "junit"}, {{unlock, "1"}},
     [](RunOptions& o) { o.format = ReportFormat::Junit; }},
    {"unknown format", {"--format", "JSON"}, {},
     CommandLineError{"argument for --format must be pretty, terse, json or junit (was JSON)"}},
    {"logfile warns without a line end", {"--logfile", "x", "--list"}, {},
     [](RunOptions& o) {
         // The options are accepted as usual. The deprecation warning is checked apart from them,
         // as the row's written text, and has no newline at its end.
         o.logfile = "x";
         o.list = true;
     },
     "warning: `--logfile` is deprecated"},
    {"no warning when the command line is bad", {"--logfile", "x", "--color=bad"}, {},
     CommandLineError{"argument for --color must be auto, always, or never (was bad)"}},
};

// Failures name the case by its label rather than by its bytes.
void PrintTo(const InterpretCase& c, std::ostream* out) { *out << c.label; }

// SilentStops already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base. Without the leading colons,
// testing means the harness's own namespace and not gtest's.
class InterpretTable : public testing::SilentStops, public ::testing::WithParamInterface<InterpretCase> {};

TEST_P(InterpretTable, GivesOptionsOrTheFirstError) {
    const InterpretCase& c = GetParam();
    StringSink out;
    const ParseOutcome outcome = parse(c.arguments, c.settings, out);
    // The expected side picks the branch, so an outcome of the wrong kind is reported as such
    // before any value is compared.
    if (const auto* error = std::get_if<CommandLineError>(&c.expected)) {
        // Has to be a fatal assertion: std::get on the next line throws when the outcome is not an
        // error.
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome)) << "no error";
        EXPECT_EQ(error->message, std::get<CommandLineError>(outcome).message);
    } else {
        // Shows the parser's own message when a good command line is refused; FAIL also leaves the
        // test here, before the options are fetched.
        if (const auto* failure = std::get_if<CommandLineError>(&outcome)) FAIL() << failure->message;
        ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome)) << "help shown";
        // The change is applied to fresh default options, so an option the row does not mention
        // must still have its default in the outcome.
        RunOptions expected;
        std::get<Change>(c.expected)(expected);
        EXPECT_EQ(render(expected), render(std::get<RunOptions>(outcome)));
    }
    // Holds for both branches: a refused command line must also leave the sink as the row says, as
    // in the row where --logfile comes with a bad colour.
    EXPECT_EQ(c.written, out.text);
}

// case_name joins the row's index and its label, with characters other than letters and digits
// turned into underscores, so the first row is
// CommandLines/InterpretTable.GivesOptionsOrTheFirstError/0_defaults. The index keeps names unique
// even if two labels are the same, but it shifts when a row is put in front of others.
INSTANTIATE_TEST_SUITE_P(CommandLines, InterpretTable, ::testing::ValuesIn(interpret_cases),
                         testing::case_name<InterpretCase>);

TEST(ParseCommandLine, ShowsHelpBeforeValidatingAnythingElse) {
    // First the long, short, shortened and bundled spellings of help, then help next to mistakes
    // that would otherwise be errors: a bad colour, a foreign value for -Z, and a gated flag with
    // both ignored modes. An unknown option is different, as the second row of interpret_cases
    // shows: it is found during the scan and wins over help.
    const Args cases[] = {{"--help"}, {"-h"}, {"--h"}, {"-hq"}, {"--help", "--color=bad"}, {"-Z", "foo", "--help"},
                          {"--shuffle", "--ignored", "--include-ignored", "-h"}};
    for (const Args& arguments : cases) {
        StringSink out;
        const ParseOutcome outcome = parse(arguments, {}, out);
        EXPECT_TRUE(std::holds_alternative<HelpShown>(outcome)) << arguments.front();
        // The name in the text shows that the program name at the front of the argument list
        // reaches the help.
        EXPECT_EQ(help_text("scheduler_tests"), out.text) << arguments.front();
    }
}

TEST(ParseCommandLine, HandlesAnEmptyArgumentList) {
    StringSink out;
    // Calls the parser directly, because the parse helper would add a program name. Without even
    // that name the outcome is a run with default options and not an error.
    const ParseOutcome outcome = parse_command_line(std::vector<std::string>{}, MapEnvironment{}, out);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_EQ(render(RunOptions{}), render(std::get<RunOptions>(outcome)));
}

// Help and the warning are the only writes of the parse; losing them silently would leave
// the user without the text they asked for.
TEST(ParseCommandLine, ReportsAFailedWrite) {
    // Neither command line has a mistake in it, so an error must come from the sink.
    const Args cases[] = {{"--help"}, {"--logfile", "x"}};
    for (const Args& arguments : cases) {
        StringSink out;
        out.fail_after = 10;
        out.error = OutputError::from_errno(32);
        const ParseOutcome outcome = parse(arguments, {}, out);
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome)) << arguments.front();
        // A failed write is returned as a command-line error with a fixed beginning. The rest
        // comes from describe, applied to the same error, so the test does not depend on how the
        // system words it.
        EXPECT_EQ("io error when writing to standard output: " + describe(out.error),
                  std::get<CommandLineError>(outcome).message);
    }
}

using SettingStops = testing::SilentStops;

// A bad seed given to --shuffle-seed is returned as an error, while a bad seed in the setting ends
// in a fatal stop. An empty value counts as set and bad, and 18446744073709551616 is one more than
// 64 bits can hold.
TEST_F(SettingStops, BadShuffleSeedSettingStops) {
    for (const std::string value : {"abc", "", "-1", "18446744073709551616"}) {
        StringSink out;
        // The setting's name is written out and not taken from seed_env, so renaming the setting
        // makes this test fail.
        EXPECT_EQ("BRIMLET_TEST_SHUFFLE_SEED is `" + value + "`, should be a number.",
                  testing::stop_message([&] {
                      // Both -Z and the unlock setting are needed here: without -Z the seed
                      // setting is ignored and there would be no stop.
                      parse({"-Zunstable-options"}, {{unlock, "1"}, {seed_env, value}}, out);
                  }));
    }
}

// A bad setting ends the parse at its own step: no later command-line error is reported
// instead, and no deprecation warning is written.
TEST_F(SettingStops, BadSettingStopsBeforeLaterCommandLineErrors) {
    // Put behind the options of each case: a deprecated option that would write a warning, then
    // two mistakes that would be returned as errors. If the parser got to any of them first, the
    // message or the sink would show it.
    const Args later_errors{"--logfile", "x", "--include-ignored", "--ignored", "--color=bad"};
    // The first two cases carry a time option, since the time settings are not read without one.
    // The third needs no option of its own, because the seed setting is read once unstable options
    // are on.
    const std::pair<Args, Settings> cases[] = {
        {{"--report-time"}, {{unit_env, "5"}}},
        {{"--ensure-time"}, {{doc_env, "2,1"}}},
        {{}, {{seed_env, "x"}}},
    };
    // Paired with cases by index, so a new case needs its message at the same place.
    const std::string expected[] = {
        "Duration variable BRIMLET_TEST_TIME_UNIT expected to have 2 numbers separated by comma, but got 5",
        "Test execution warn time should be less or equal to the critical time",
        "BRIMLET_TEST_SHUFFLE_SEED is `x`, should be a number.",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Args arguments{"-Zunstable-options"};
        arguments.insert(arguments.end(), cases[i].first.begin(), cases[i].first.end());
        arguments.insert(arguments.end(), later_errors.begin(), later_errors.end());
        Settings settings = cases[i].second;
        // The cases leave the unlock setting out. Without it -Z itself would be refused as a
        // command-line error, and no stop would happen.
        settings.emplace_back(unlock, "1");
        StringSink out;
        EXPECT_EQ(expected[i], testing::stop_message([&] { parse(arguments, settings, out); }));
        // An empty sink shows that the stop came before the --logfile warning.
        EXPECT_EQ("", out.text);
    }
}

TEST_F(SettingStops, TimeSettingsAreReadInKindOrder) {
    const Settings bad_everywhere{{unlock, "1"},
                                  {unit_env, "u"},
                                  {integration_env, "i"},
                                  {doc_env, "d"}};
    // Each round drops one more bad setting from the front. With none dropped all three are bad
    // and the unit setting is named; with one dropped it is the integration setting; with two
    // dropped just the doc setting is left. The bound of 3 keeps at least one bad setting in the
    // list, which settings[1] needs.
    for (std::size_t skipped = 0; skipped < 3; ++skipped) {
        // Keeps the unlock entry, which stands first, whatever else is dropped.
        Settings settings{bad_everywhere[0]};
        settings.insert(settings.end(), bad_everywhere.begin() + 1 + static_cast<std::ptrdiff_t>(skipped),
                        bad_everywhere.end());
        StringSink out;
        // Entry 0 is the unlock, so entry 1 is the first bad setting left, and the message must
        // give its name and value.
        const std::string first = settings[1].first;
        EXPECT_EQ("Duration variable " + first + " expected to have 2 numbers separated by comma, but got " +
                      settings[1].second,
                  testing::stop_message([&] { parse({"-Zunstable-options", "--report-time"}, settings, out); }));
    }
}

// A raw setting value with its result. The alternative held by expected tells the test whether
// parsing must return a threshold or end in a fatal stop.
struct TimeCase {
    std::string value;
    std::variant<TimeThreshold, std::string> expected;  // the threshold, or the stop's message
};

TEST_F(SettingStops, TimeSettingValues) {
    // The test passes the name in and expects it back in the messages; no environment is involved.
    const std::string name = "BRIMLET_TEST_TIME_UNIT";
    // This and no_comma are beginnings of messages that end in the refused text, so a row adds
    // just the part the parser must quote.
    const std::string not_a_number = "Duration value in variable " + name + " is expected to be a number, but got ";
    const std::string no_comma =
        "Duration variable " + name + " expected to have 2 numbers separated by comma, but got ";
    const std::string order = "Test execution warn time should be less or equal to the critical time";
    // The value is split at the first comma: 500,2000,3000 gives 500 and 2000,3000, and the second
    // part is refused as a number. A missing comma is reported before a bad number, and a bad
    // first number before a bad second one. Equal times pass. Milliseconds beyond what the
    // duration can hold are cut to its maximum, so 18446744073709551615 gives Nanos::max(), but
    // one more no longer fits in 64 bits and is refused.
    const TimeCase cases[] = {
        {"500,2000", TimeThreshold{milliseconds(500), milliseconds(2000)}},
        {"500,500", TimeThreshold{milliseconds(500), milliseconds(500)}},
        {"+0,1001", TimeThreshold{milliseconds(0), milliseconds(1001)}},
        {"1,18446744073709551615", TimeThreshold{milliseconds(1), Nanos::max()}},
        {"500,2000,3000", not_a_number + "2000,3000"},
        {" 500,2000", not_a_number + " 500"},
        {"x,y", not_a_number + "x"},
        {"5,y", not_a_number + "y"},
        {",5", not_a_number},
        {"5,", not_a_number},
        {"1,18446744073709551616", not_a_number + "18446744073709551616"},
        {"2000,500", order},
        {"500", no_comma + "500"},
        {"", no_comma},
    };
    for (const TimeCase& c : cases) {
        if (const auto* threshold = std::get_if<TimeThreshold>(&c.expected)) {
            // A stop here would throw FatalStop out of the test and fail it, so a good value needs
            // no check of its own for that.
            const TimeThreshold parsed = parse_time_setting(name, c.value);
            EXPECT_EQ(show(*threshold), show(parsed)) << c.value;
        } else {
            // If a bad value is accepted, stop_message adds a failure and returns an empty string,
            // which the comparison below then reports as well, together with the value.
            const std::string message = testing::stop_message([&] { parse_time_setting(name, c.value); });
            EXPECT_EQ(std::get<std::string>(c.expected), message) << c.value;
        }
    }
}

TEST(TimeThresholds, DefaultsAndLookupByKind) {
    // Nothing is set in the environment, so the defaults come through. The numbers repeat
    // default_limits, here reached through the lookup by kind.
    const TimeLimits limits = read_time_limits(false, MapEnvironment{});
    EXPECT_EQ(show({milliseconds(50), milliseconds(100)}), show(threshold_for(limits, CheckKind::Unit)));
    EXPECT_EQ(show({milliseconds(500), milliseconds(1000)}), show(threshold_for(limits, CheckKind::Integration)));
    EXPECT_EQ(show({milliseconds(500), milliseconds(1000)}), show(threshold_for(limits, CheckKind::Doc)));
    // A check of unknown kind gets a pair of its own, 60 and 120 seconds, far above those of the
    // other three kinds.
    EXPECT_EQ(show({std::chrono::seconds(60), std::chrono::seconds(120)}),
              show(threshold_for(limits, CheckKind::Unknown)));
}

}  // namespace
}  // namespace brimlet::harness
