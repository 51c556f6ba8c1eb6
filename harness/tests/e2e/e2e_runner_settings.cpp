// What test runners set around a run: shard settings with their status file, and the
// file that receives the run's JUnit document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Checks of the fixture program with a fixed outcome that need no partner and no time:
// passing, failing, printing and ignored ones.
const std::vector<std::string> steady_checks{
    "fails_assertion",     "fails_with_result",       "ignored_plain",          "ignored_with_reason",
    "passes_quietly",      "prints_and_passes",       "returns_nonzero_status", "should_panic_but_returns",
    "should_panic_passes", "spawns_printing_threads", "throws_runtime_error",
};

// Appends the options that make a run repeatable, then the names as filters. --exact makes a name
// select only the check called just that, so the selection is these eleven and no others. The list
// must stay in alphabetical order, because the shard test compares its positions with sorted
// output, and a new name also changes the counts that the report file test expects.
std::vector<std::string> steady_args(std::vector<std::string> options) {
    options.push_back("--test-threads=1");
    options.push_back("--exact");
    options.insert(options.end(), steady_checks.begin(), steady_checks.end());
    return options;
}

// The names of the checks a pretty report shows, in report order.
std::vector<std::string> reported(const std::string& out) {
    // Group 2 is the name; the optional third group lets lines with ` - should panic` match too.
    // The match stops after `... `, before the result word, so the line feed that the next match
    // needs is still unread. The closing `test result:` line does not fit, since no ` ... `
    // follows its second word.
    static const std::regex line("(^|\n)test ([^ \n]+)( - should panic)? \\.\\.\\. ");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[2]);
    }
    return names;
}

// Thread identifiers and run times vary from run to run; nothing else is touched.
std::string steady(const std::string& text) {
    // Only the JSON time needs handling here before normalise() does the rest. JUnit time
    // attributes are left alone; the test that compares report files blanks those itself.
    static const std::regex json_time("\"exec_time\": [0-9.]+");
    return normalise(std::regex_replace(text, json_time, "\"exec_time\": <time>"));
}

// Base for the tests that give the program a file path, so that they can look at what it left on
// disk after it ended.
class RunnerFiles : public test_support::ScratchFiles {
protected:
    static std::string contents(const std::string& file) { return read_file(file); }
};

// Runs three shards with a random shuffle, then repeats each from the seed it printed. Together
// the shards must cover the eleven checks exactly once.
TEST(Sharding, ShardsOfAShuffledRunAreDisjointAndRepeatFromTheirSeed) {
    const Env unlocked{{"BRIMLET_TEST_UNSTABLE", "1"}};
    // A multiset keeps repeats, so a check run by two shards makes the final comparison fail; a
    // plain set would hide it.
    std::multiset<std::string> seen;
    for (const std::string index : {"0", "1", "2"}) {
        Env env = unlocked;
        env["BRIMLET_TEST_SHARD_COUNT"] = "3";
        env["BRIMLET_TEST_SHARD_INDEX"] = index;
        const ProgramRun first =
            run_program({"fixture_checks", steady_args({"-Z", "unstable-options", "--shuffle"}), env});
        std::smatch seed;
        // An assertion and not an expectation, because seed[1] is used further down. The match
        // points into first.out, so that string has to outlive it.
        ASSERT_TRUE(std::regex_search(first.out, seed, std::regex("running [0-9]+ tests \\(shuffle seed: ([0-9]+)\\)")))
            << first.out;
        const std::vector<std::string> order = reported(first.out);
        // Shard i keeps positions i, i + 3, ... of the selection, whatever the shuffle.
        std::vector<std::string> expected;
        // With eleven names, shard 0 gets positions 0, 3, 6 and 9, shard 1 gets 1, 4, 7 and 10,
        // and shard 2 gets 2, 5 and 8: 4 + 4 + 3 = 11.
        for (std::size_t i = std::stoul(index); i < steady_checks.size(); i += 3) expected.push_back(steady_checks[i]);
        // The report is in shuffled order while the expected names are alphabetical, so a sorted
        // copy is compared; the unsorted order is covered by the repeat run below.
        std::vector<std::string> sorted_order = order;
        std::sort(sorted_order.begin(), sorted_order.end());
        EXPECT_EQ(expected, sorted_order) << "shard " << index;
        seen.insert(order.begin(), order.end());

        const ProgramRun again =
            run_program({"fixture_checks", steady_args({"-Z", "unstable-options", "--shuffle-seed", seed[1]}), env});
        // Comparing the full text covers the order as well as the results. The header agrees too,
        // since both runs print the same seed.
        EXPECT_EQ(normalise(first.out), normalise(again.out)) << "shard " << index;
        EXPECT_EQ(first.status, again.status);
    }
    EXPECT_EQ(std::multiset<std::string>(steady_checks.begin(), steady_checks.end()), seen);
}

TEST(Sharding, BadSettingsEndTheRunBeforeAnyReport) {
    // Both families of variable names are covered, and each message must name the variable that
    // was actually set. The third case is the boundary: with 2 shards the valid indexes are 0 and
    // 1, so 2 is already too large.
    const std::pair<Env, std::string> cases[] = {
        {{{"BRIMLET_TEST_SHARD_COUNT", "2"}},
         "error: BRIMLET_TEST_SHARD_COUNT is set but BRIMLET_TEST_SHARD_INDEX is not: set both or neither\n"},
        {{{"BRIMLET_TEST_SHARD_COUNT", "0"}, {"BRIMLET_TEST_SHARD_INDEX", "0"}},
         "error: BRIMLET_TEST_SHARD_COUNT is `0`, should be at least 1\n"},
        {{{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}},
         "error: TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS (`2`)\n"},
        {{{"TEST_TOTAL_SHARDS", "two"}, {"TEST_SHARD_INDEX", "0"}},
         "error: TEST_TOTAL_SHARDS is `two`, should be a number (error: invalid digit found in string)\n"},
    };
    for (const auto& [env, message] : cases) {
        const ProgramRun r = run_program({"scheduler_tests", {}, env});
        // Standard error is compared whole and standard output must be empty, so the settings have
        // to be checked before the report's first line is written.
        EXPECT_EQ(message, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(101, r.status);
    }
}

TEST(Sharding, AListingShowsEveryCheck) {
    const ProgramRun whole = run_program({"scheduler_tests", {"--list"}, {}});
    // The same listing with shard settings added. Had they applied, shard 1 of 3 would list one
    // check instead of three.
    const ProgramRun r = run_program(
        {"scheduler_tests", {"--list"}, {{"BRIMLET_TEST_SHARD_COUNT", "3"}, {"BRIMLET_TEST_SHARD_INDEX", "1"}}});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(whole.out, r.out);
    // Guards against two outputs that are equal only because both are wrong in the same way, such
    // as both being empty.
    EXPECT_NE(r.out.find("\n3 tests, 0 benchmarks\n"), std::string::npos) << r.out;
}

TEST_F(RunnerFiles, TheRunnersShardTouchesItsStatusFile) {
    const std::string status = path("shard_status");
    const ProgramRun r =
        run_program({"scheduler_tests",
                     {},
                     {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}, {"TEST_SHARD_STATUS_FILE", status}}});
    EXPECT_EQ(0, r.status) << r.err;
    // Of three checks, shard 1 of 2 keeps position 1 only; positions 0 and 2 belong to shard 0.
    EXPECT_EQ(std::vector<std::string>{"scheduler_tests_adapts_interval_and_runtime_exposes_sync_health"},
              reported(r.out));
    // Only the file's existence counts; its contents are not looked at.
    EXPECT_TRUE(fs::exists(status));
}

TEST_F(RunnerFiles, AStatusFileThatCannotBeTouchedIsAnError) {
    // The parent folder does not exist and the program is not expected to create it. The failure
    // stops the run before any check is reported.
    const std::string status = path("missing/shard_status");
    const ProgramRun r =
        run_program({"scheduler_tests",
                     {},
                     {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "0"}, {"TEST_SHARD_STATUS_FILE", status}}});
    EXPECT_EQ("error: TEST_SHARD_STATUS_FILE `" + status +
                  "` cannot be touched: not found: No such file or directory (os error 2)\n",
              r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(101, r.status);
}

// The console report stays byte for byte what it is without the file, and the file
// holds the same document for the same run whatever the console's format: failures,
// output and ignored checks included.
TEST_F(RunnerFiles, AReportFileComesWithEveryConsoleFormat) {
    // The matched attributes keep their names and lose their values, so `time="0.01"` becomes
    // `time=""` and a missing attribute would still show up as a difference.
    static const std::regex varying(" (time|timestamp|hostname)=\"[^\"]*\"");
    // Holds the document of the first format; the later ones are compared with it.
    std::optional<std::string> first_document;
    for (const std::vector<std::string>& format : std::vector<std::vector<std::string>>{
             {}, {"-q"}, {"--format=json", "-Zunstable-options"}, {"--format=junit", "-Zunstable-options"}}) {
        const Env unlocked{{"BRIMLET_TEST_UNSTABLE", "1"}};
        const std::string report = path("report.xml");
        Env env = unlocked;
        env["XML_OUTPUT_FILE"] = report;
        const ProgramRun with_file = run_program({"fixture_checks", steady_args(format), env});
        const ProgramRun without = run_program({"fixture_checks", steady_args(format), unlocked});
        // The two runs differ only in XML_OUTPUT_FILE, so any difference on the console comes from
        // writing the file.
        EXPECT_EQ(steady(without.out), steady(with_file.out));
        EXPECT_EQ(without.err, with_file.err);
        EXPECT_EQ(101, with_file.status);
        const std::string document = steady(std::regex_replace(contents(report), varying, " $1=\"\""));
        // Follows from steady_checks: eleven in all, two ignored, and five that fail, namely the
        // assertion, the error result, the nonzero status, the missing panic and the thrown
        // exception.
        EXPECT_NE(std::string::npos, document.find("tests=\"11\" failures=\"5\" errors=\"0\" skipped=\"2\""))
            << document;
        if (!first_document) first_document = document;
        EXPECT_EQ(*first_document, document);
        // `command -v` returns 0 only if the shell finds xmllint; otherwise the step is left out.
        // The file is checked as written, before any blanking.
        if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
            EXPECT_EQ(0, std::system(("xmllint --noout '" + report + "'").c_str())) << contents(report);
        }
    }
}

TEST_F(RunnerFiles, TheReportFileNeedsNoUnstableOptions) {
    const std::string report = path("report.xml");
    // Only the variable is set, with no -Z and no unlocking, unlike --format=junit on the console.
    const ProgramRun r = run_program({"scheduler_tests", {"--test-threads=1"}, {{"XML_OUTPUT_FILE", report}}});
    EXPECT_EQ(0, r.status);
    const std::string document = contents(report);
    // rfind with position 0 can match only at the start, so a result of 0 means the document
    // begins with this text. The file breaks its lines and names the suite after the program,
    // while the console's JUnit report is a single line with a suite called `test`.
    EXPECT_EQ(0u, document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", 0)) << document;
    EXPECT_NE(document.find("<testsuite name=\"scheduler_tests\" tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"0\""),
              std::string::npos)
        << document;
}

TEST_F(RunnerFiles, AReportFileThatCannotBeCreatedEndsTheRunBeforeAnyReport) {
    const std::pair<std::string, std::string> cases[] = {
        {path("missing/report.xml"), "not found: No such file or directory (os error 2)"},
        {path("."), "is a directory: Is a directory (os error 21)"},
        {"", "not found: No such file or directory (os error 2)"},
    };
    for (const auto& [report, description] : cases) {
        const ProgramRun r = run_program({"scheduler_tests", {}, {{"XML_OUTPUT_FILE", report}}});
        // Nothing may be printed, so the file must be opened before the report begins and not when
        // the results are ready.
        EXPECT_EQ("", r.out);
        // The error names the file it concerns.
        EXPECT_EQ("error: io error when listing tests: XML_OUTPUT_FILE `" + report + "`: " + description + "\n", r.err);
        EXPECT_EQ(101, r.status);
    }
}

TEST_F(RunnerFiles, AListingWritesNoReportFile) {
    const std::string report = path("report.xml");
    const ProgramRun r = run_program({"scheduler_tests", {"--list"}, {{"XML_OUTPUT_FILE", report}}});
    EXPECT_EQ(0, r.status);
    // A listing succeeds and leaves the path untouched, without even an empty file.
    EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace brimlet::e2e
