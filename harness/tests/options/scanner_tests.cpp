/*
 * Runs scan_arguments over argument lists and compares the outcome: either the matches of each
 * option with the free arguments, or one failure message. scan_cases drives ScanTable against the
 * harness's own options, and the expected variant decides which half of the test runs. A separate
 * test brings its own small table for options that may repeat. Matches come back by table row
 * while the cases name them by OptionId, so the comparison needs the ids to follow the rows.
 */
#include "options/scanner.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "options_support.hpp"

namespace brimlet::harness {
namespace {

using Args = std::vector<std::string>;

// Only the entries named here may have occurred; every other entry must be untouched.
struct Occurred {
    std::map<OptionId, OptionMatches> options;
    // Compared in order, as the arguments were given.
    std::vector<std::string> free;
};

struct ScanCase {
    // Becomes part of the test's name through case_name, so it should stay short and tell the case
    // apart.
    const char* label;
    Args arguments;
    std::variant<Occurred, ParseFailure> expected;
};

// Puts count and values into one string, so a mismatch prints readably: two values give "2 ['a'
// 'b' ]". A flag that occurred shows its count with an empty list.
std::string show(const OptionMatches& matches) {
    std::string text = std::to_string(matches.count) + " [";
    for (const std::string& value : matches.values) text += "'" + value + "' ";
    return text + "]";
}

// A value option takes the rest of its group, or else the next argument even if that looks like an
// option: "-qZh" sets q and gives Z the value "h", so help is not set. "--list=" is still a flag
// with a value, and "--test-threads=" is one empty value, not a missing one. Repetition is judged
// only after the whole scan, so an unknown option further on is reported instead; among several
// repeated options the earlier table row wins, which puts list before quiet. Only the first "--"
// is dropped, and a later one is a free argument.
const ScanCase scan_cases[] = {
    {"nothing", {}, Occurred{}},
    {"test-threads last", {"--test-threads"}, ParseFailure{"Argument to option 'test-threads' missing"}},
    {"test-threads takes the next argument whatever it is",
     {"--test-threads", "--list"},
     Occurred{{{OptionId::TestThreads, {1, {"--list"}}}}, {}}},
    {"attached value", {"--test-threads=+4"}, Occurred{{{OptionId::TestThreads, {1, {"+4"}}}}, {}}},
    {"attached empty value", {"--test-threads="}, Occurred{{{OptionId::TestThreads, {1, {""}}}}, {}}},
    {"value split at the first equals sign", {"--logfile=a=b"}, Occurred{{{OptionId::Logfile, {1, {"a=b"}}}}, {}}},
    {"Z with separate value",
     {"-Z", "unstable-options"},
     Occurred{{{OptionId::Unstable, {1, {"unstable-options"}}}}, {}}},
    {"Z with glued value", {"-Zunstable-options"}, Occurred{{{OptionId::Unstable, {1, {"unstable-options"}}}}, {}}},
    {"one-character long form is the short option",
     {"--Z=unstable-options"},
     Occurred{{{OptionId::Unstable, {1, {"unstable-options"}}}}, {}}},
    {"Z without value", {"-Z"}, ParseFailure{"Argument to option 'Z' missing"}},
    {"long-form Z without value", {"--Z"}, ParseFailure{"Argument to option 'Z' missing"}},
    {"value-taking option last in a group", {"-qZ"}, ParseFailure{"Argument to option 'Z' missing"}},
    {"value-taking option swallows the rest of a group",
     {"-qZh"},
     Occurred{{{OptionId::Quiet, {1, {}}}, {OptionId::Unstable, {1, {"h"}}}}, {}}},
    {"combined flags", {"-hq"}, Occurred{{{OptionId::Help, {1, {}}}, {OptionId::Quiet, {1, {}}}}, {}}},
    {"--h is -h", {"--h"}, Occurred{{{OptionId::Help, {1, {}}}}, {}}},
    {"-help takes h, then fails on e", {"-help"}, ParseFailure{"Unrecognized option: 'e'"}},
    {"unknown short option", {"-x"}, ParseFailure{"Unrecognized option: 'x'"}},
    {"unknown short option is named by character, not byte", {"-\xC3\xA9"},
     ParseFailure{"Unrecognized option: '\xC3\xA9'"}},
    {"unknown long option", {"--frobnicate"}, ParseFailure{"Unrecognized option: 'frobnicate'"}},
    {"unknown long option is named without its value", {"--frob=1"}, ParseFailure{"Unrecognized option: 'frob'"}},
    {"empty long name", {"--=x"}, ParseFailure{"Unrecognized option: ''"}},
    {"long names need an exact match", {"--lis"}, ParseFailure{"Unrecognized option: 'lis'"}},
    {"flag with a value", {"--list=yes"}, ParseFailure{"Option 'list' does not take an argument"}},
    {"flag with an empty value", {"--list="}, ParseFailure{"Option 'list' does not take an argument"}},
    {"short flag with a value names it as written", {"--h=x"}, ParseFailure{"Option 'h' does not take an argument"}},
    {"dash and empty are free arguments", {"-", ""}, Occurred{{}, {"-", ""}}},
    {"free arguments among options",
     {"first", "-q", "second"},
     Occurred{{{OptionId::Quiet, {1, {}}}}, {"first", "second"}}},
    {"double dash ends the scan",
     {"a", "--", "--list", "-x", "--"},
     Occurred{{}, {"a", "--list", "-x", "--"}}},
    {"skip repeats in order", {"--skip", "a", "--skip", "b"}, Occurred{{{OptionId::Skip, {2, {"a", "b"}}}}, {}}},
    {"skip takes an option-looking value", {"--skip", "--skip"}, Occurred{{{OptionId::Skip, {1, {"--skip"}}}}, {}}},
    {"short and long forms count together", {"-q", "--quiet"}, ParseFailure{"Option 'quiet' given more than once"}},
    {"repeated long flag", {"--list", "--list"}, ParseFailure{"Option 'list' given more than once"}},
    {"repeated short-only option uses its short name",
     {"-Zx", "--Z=y"},
     ParseFailure{"Option 'Z' given more than once"}},
    {"repetitions are reported in table order",
     {"-q", "-q", "--list", "--list"},
     ParseFailure{"Option 'list' given more than once"}},
    {"a bad argument wins over an earlier repetition",
     {"--list", "--list", "--frob"},
     ParseFailure{"Unrecognized option: 'frob'"}},
    {"help does not stop the scan",
     {"--help", "--color=bad"},
     Occurred{{{OptionId::Help, {1, {}}}, {OptionId::Color, {1, {"bad"}}}}, {}}},
    {"hidden nocapture is its own entry",
     {"--nocapture", "--no-capture"},
     Occurred{{{OptionId::Nocapture, {1, {}}}, {OptionId::NoCapture, {1, {}}}}, {}}},
};

// Failures name the case by its label rather than by its bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.label; }

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesOccurrencesOrTheFirstFailure) {
    const ScanCase& c = GetParam();
    // Uses accepted_options rather than option_table, because the hidden nocapture must be scanned
    // too.
    const ScanOutcome outcome = scan_arguments(accepted_options(), c.arguments);

    if (const auto* failure = std::get_if<ParseFailure>(&c.expected)) {
        // Asserted, not expected, because std::get on the next line throws when the outcome holds
        // the other alternative.
        ASSERT_TRUE(std::holds_alternative<ParseFailure>(outcome)) << "the scan succeeded";
        EXPECT_EQ(failure->message, std::get<ParseFailure>(outcome).message);
        return;
    }
    // The streamed message is evaluated only when the assertion fails, and then the outcome does
    // hold a ParseFailure.
    ASSERT_TRUE(std::holds_alternative<ScanResult>(outcome)) << std::get<ParseFailure>(outcome).message;
    const auto& result = std::get<ScanResult>(outcome);
    const auto& expected = std::get<Occurred>(c.expected);
    // There must be one entry per option, including those that did not occur, since the loop uses
    // the index both as an OptionId and as a table row.
    ASSERT_EQ(accepted_options().size(), result.matches.size());
    for (std::size_t index = 0; index < result.matches.size(); ++index) {
        const auto it = expected.options.find(static_cast<OptionId>(index));
        // An option the case does not name is compared with an empty OptionMatches, so a stray
        // match on some other option fails the test as well.
        const OptionMatches wanted = it == expected.options.end() ? OptionMatches{} : it->second;
        EXPECT_EQ(show(wanted), show(result.matches[index])) << "option " << accepted_options()[index].primary_name();
    }
    EXPECT_EQ(expected.free, result.free_arguments);
}

// Without the name function the cases would be told apart by their index alone.
INSTANTIATE_TEST_SUITE_P(Arguments, ScanTable, ::testing::ValuesIn(scan_cases),
                         testing::case_name<ScanCase>);

// The scanner serves any table, not only the harness's own.
TEST(Scanner, OptionsThatRepeatKeepEveryValue) {
    // The second row has no long name and takes no value; both may occur Many times, which the
    // harness cases above show only for skip.
    const OptionTable table{{
        {"I", "include", "DIR", "", ValueKind::Required, Occurrence::Many},
        {"v", "", "", "", ValueKind::None, Occurrence::Many},
    }};
    // Mixes glued, separate, long and grouped forms. "-vv" counts twice and the later "-v" once
    // more, giving 3, and the three include values arrive as a, b, c.
    const ScanOutcome outcome = scan_arguments(table, Args{"-Ia", "-vv", "--include", "b", "-v", "-I", "c"});
    ASSERT_TRUE(std::holds_alternative<ScanResult>(outcome)) << std::get<ParseFailure>(outcome).message;
    const auto& result = std::get<ScanResult>(outcome);
    // Values keep the order of the arguments across the short and long forms, not one form after
    // the other.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), result.matches[0].values);
    EXPECT_EQ(3u, result.matches[0].count);
    EXPECT_EQ(3u, result.matches[1].count);
}

}  // namespace
}  // namespace brimlet::harness
