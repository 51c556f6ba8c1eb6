// The report file read back by two JUnit parsers from the npm registry, as CI tools read
// it: read_back.mjs compares what each parser makes of the file with the same run's JSON
// event lines. The parsers are installed by the test fixture that npm_parsers.cmake runs;
// without them the test fails, it does not pass unread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_program.hpp"
#include "test_support/tools.hpp"

namespace brimlet::e2e {
namespace {

namespace fs = std::filesystem;

test_support::ToolRun run_command(const std::string& command) { return test_support::run_shell(command + " 2>&1"); }

TEST(JunitParsers, ReadTheReportFileAsTheRunHadIt) {
    const char* parsers = std::getenv("BRIMLET_NPM_PARSERS");
    ASSERT_NE(parsers, nullptr) << "BRIMLET_NPM_PARSERS names no folder with the parsers; run this test through ctest";
    ASSERT_TRUE(fs::exists(fs::path(parsers) / "read_back.mjs")) << parsers;
    ASSERT_EQ(0, std::system("command -v node >/dev/null 2>&1")) << "node is not installed";

    const test_support::ScratchDirectory scratch;
    const fs::path& dir = scratch.path();
    const std::string report = (dir / "report.xml").string();
    const std::string events = (dir / "events.jsonl").string();
    // Every kind of outcome, serially and with time limits, so that the JSON lines carry
    // each check's time as well.
    const ProgramRun r = run_program({"fixture_checks",
                                      {"-Z", "unstable-options", "--format", "json", "--ensure-time", "--test-threads=1",
                                       "--bench", "--test", "--skip", "unwinding", "--skip", "rendezvous", "--skip",
                                       "stops_in"},
                                      {{"BRIMLET_TEST_UNSTABLE", "1"},
                                       {"BRIMLET_TEST_TIME_UNIT", "500,1000"},
                                       {"FIXTURE_SLOW_MS", "1100"},
                                       {"XML_OUTPUT_FILE", report}}});
    ASSERT_EQ(101, r.status) << r.err;
    std::ofstream(events, std::ios::binary) << r.out;

    const test_support::ToolRun read =
        run_command("node '" + (fs::path(parsers) / "read_back.mjs").string() + "' '" + events + "' '" + report + "'");
    EXPECT_EQ(0, read.status) << read.output;
    EXPECT_EQ("junit2json: 15 testcases, 8 failures, 2 skipped\n"
              "test-results-parser: 15 cases, 8 failed, 2 skipped\n",
              read.output);
}

}  // namespace
}  // namespace brimlet::e2e
