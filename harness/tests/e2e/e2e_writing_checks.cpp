// The check program written with the declarations and assertions of the public headers:
// its names, outcomes and messages in every report, and its generated checks one by one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

ProgramRun run_checks(std::vector<std::string> args) {
    return run_program({"writing_checks", std::move(args), {{"BRIMLET_TEST_UNSTABLE", "1"}}});
}

std::string normalise_times(std::string text) {
    static const std::regex json_time("\"exec_time\": [0-9.]+");
    static const std::regex junit_time(" time=\"[0-9.]+\"");
    text = std::regex_replace(text, json_time, "\"exec_time\": <time>");
    text = std::regex_replace(text, junit_time, " time=\"<time>\"");
    return normalise(text);
}

TEST(WritingChecks, ConsoleReportOfEveryFeature) {
    const ProgramRun r = run_checks({"--test-threads=1"});
    expect_golden("data/writing_checks.txt", normalise(r.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

TEST(WritingChecks, JsonReportOfEveryFeature) {
    const ProgramRun r = run_checks({"-Z", "unstable-options", "--format", "json", "--test-threads=1"});
    expect_golden("data/writing_checks.json", normalise_times(r.out));
    EXPECT_EQ(r.status, 101);
}

TEST(WritingChecks, JunitReportOfEveryFeature) {
    const ProgramRun r = run_checks({"-Z", "unstable-options", "--format", "junit", "--test-threads=1"});
    expect_golden("data/writing_checks.xml", normalise_times(r.out));
    EXPECT_EQ(r.status, 101);
}

// The fixture's destructor runs after the stop, on the check's thread: its line follows
// the stop report in the check's own output.
TEST(WritingChecks, FixtureDestructorRunsAfterAStop) {
    const ProgramRun r = run_checks({"--exact", "fixture_torn_down_after_a_stop"});
    EXPECT_NE(std::regex_search(normalise(r.out),
                                std::regex("---- fixture_torn_down_after_a_stop stdout ----\n"
                                           "database opened\n\nthread 'fixture_torn_down_after_a_stop' \\(<tid>\\) "
                                           "panicked at harness/tests/e2e/writing_checks.cpp:111:5:\n"
                                           "assertion `left == right` failed\n  left: 2\n right: 3\n"
                                           "note: [^\n]*\ndatabase closed\n")),
              false)
        << r.out;
    EXPECT_EQ(r.status, 101);
}

// Each generated check is a check of its own: --exact reaches exactly it, by a name
// given on the command line as it is listed.
TEST(WritingChecks, GeneratedChecksSelectedOneByOne) {
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        {"parses_numbers::zero", "ok"},
        {"parses_numbers::seven", "ok"},
        {"parses_numbers::negative", "FAILED"},
        {"halves_and_doubles::int", "FAILED"},
        {"halves_and_doubles::double", "ok"},
        {"parser::deeper::nested_namespaces_name_it", "FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = run_checks({"--exact", c.name});
        const std::string status_line = std::string("test ") + c.name + " ... " + c.result + "\n";
        EXPECT_NE(r.out.find("\nrunning 1 test\n" + status_line), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("18 filtered out"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, std::string(c.result) == "ok" ? 0 : 101);
    }
}

// A filter reaches every row of a table; sharding deals them out one per shard.
TEST(WritingChecks, GeneratedChecksFilterAndShardLikeOthers) {
    const ProgramRun all = run_checks({"parses_numbers::", "--list"});
    EXPECT_EQ(all.out,
              "parses_numbers::negative: test\nparses_numbers::seven: test\nparses_numbers::zero: test\n\n"
              "3 tests, 0 benchmarks\n");
    std::string ran;
    for (const char* index : {"0", "1", "2"}) {
        const ProgramRun r = run_program({"writing_checks",
                                          {"parses_numbers::", "--test-threads=1"},
                                          {{"BRIMLET_TEST_SHARD_COUNT", "3"}, {"BRIMLET_TEST_SHARD_INDEX", index}}});
        EXPECT_NE(r.out.find("running 1 test\n"), std::string::npos) << r.out;
        ran += r.out.substr(r.out.find("test parses_numbers::"), r.out.find('\n', r.out.find("test parses_numbers::")) -
                                                                     r.out.find("test parses_numbers::") + 1);
    }
    EXPECT_EQ(ran,
              "test parses_numbers::negative ... FAILED\ntest parses_numbers::seven ... ok\n"
              "test parses_numbers::zero ... ok\n");
}

}  // namespace
}  // namespace brimlet::e2e
