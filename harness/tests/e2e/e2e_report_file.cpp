// The report file for CI (XML_OUTPUT_FILE) from a real run: its whole document, its
// schema, a time for every check whatever the options, and whole files under writers
// that share one path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Every kind of outcome the fixture program has, serially so the order is fixed: the
// checks that abort the process or wait for a partner stay out. slow_check runs past its
// critical time; the benchmark runs measured.
std::vector<std::string> every_outcome_args() {
    return {"-Z",     "unstable-options", "--ensure-time", "--test-threads=1", "--bench",   "--test",
            "--skip", "unwinding",        "--skip",        "rendezvous",       "--skip",    "stops_in"};
}

Env every_outcome_env(const std::string& report) {
    return {{"BRIMLET_TEST_UNSTABLE", "1"},
            {"BRIMLET_TEST_TIME_UNIT", "500,1000"},
            {"FIXTURE_SLOW_MS", "1100"},
            {"XML_OUTPUT_FILE", report}};
}

std::string schema_check(const std::string& file) {
    return "xmllint --noout --schema ../junit/ci_junit.xsd '" + file + "' 2>&1";
}

// Times, the run's start, the host and thread identifiers vary; nothing else is touched.
std::string steady_report(const std::string& text) {
    static const std::regex time(" time=\"[0-9.]+\"");
    static const std::regex timestamp(" timestamp=\"[0-9T:-]+\"");
    static const std::regex hostname(" hostname=\"[^\"]*\"");
    static const std::regex median("name=\"median_ns_per_iteration\" value=\"[0-9.]+\"");
    std::string out = std::regex_replace(text, time, " time=\"<time>\"");
    out = std::regex_replace(out, timestamp, " timestamp=\"<timestamp>\"");
    out = std::regex_replace(out, hostname, " hostname=\"<host>\"");
    out = std::regex_replace(out, median, "name=\"median_ns_per_iteration\" value=\"<median>\"");
    return normalise(out);
}

class ReportFile : public test_support::ScratchFiles {};

TEST_F(ReportFile, HoldsEveryOutcomeOfARunAndTheSchemaAcceptsIt) {
    const std::string report = path("report.xml");
    const ProgramRun r = run_program({"fixture_checks", every_outcome_args(), every_outcome_env(report)});
    ASSERT_EQ(101, r.status) << r.err;
    const std::string document = read_file(report);
    const std::string steady = steady_report(document);
    expect_golden("data/report_file.xml", steady);
    ASSERT_EQ(0, std::system("command -v xmllint >/dev/null 2>&1")) << "xmllint is not installed";
    EXPECT_EQ(0, std::system(schema_check(report).c_str())) << document;
    // Nothing is left beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}));
}

// Without time limits the console shows no times, yet the file has one for every check
// that ran; ignored checks, which never ran, have 0.
TEST_F(ReportFile, TimesEveryCheckWithoutTimeLimits) {
    const std::string report = path("report.xml");
    const ProgramRun r = run_program({"fixture_checks",
                                      {"--test-threads=1", "--bench", "--test", "--skip", "unwinding", "--skip",
                                       "rendezvous", "--skip", "stops_in", "--skip", "slow"},
                                      {{"XML_OUTPUT_FILE", report}}});
    ASSERT_EQ(101, r.status) << r.err;
    const std::string document = read_file(report);
    static const std::regex testcase("<testcase classname=\"[^\"]*\" name=\"([^\"]*)\" time=\"([0-9.]+)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), testcase); it != std::sregex_iterator();
         ++it, ++count) {
        const std::string name = (*it)[1];
        const double time = std::stod((*it)[2]);
        if (name.rfind("ignored_", 0) == 0) {
            EXPECT_EQ(0, time) << name;
        } else {
            EXPECT_GT(time, 0) << name;
        }
    }
    EXPECT_EQ(14, count) << document;
    EXPECT_FALSE(std::regex_search(r.out, std::regex(" <[0-9]+\\.[0-9]{3}s>"))) << "the console shows no times: " << r.out;
}

// Runs side by side that write one path, as tests of one ctest run do when they share
// XML_OUTPUT_FILE: a reader finds either no file or a whole document, never a part.
TEST_F(ReportFile, WritersOfOnePathNeverLeaveAPartOfADocument) {
    const std::string report = path("shared.xml");
    std::atomic<bool> done{false};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_file(report);
            if (!seen.empty() && (seen.rfind("<?xml", 0) != 0 || !seen.ends_with("</testsuites>\n"))) {
                torn.push_back(seen);
            }
        }
    });
    std::vector<std::thread> writers;
    std::vector<int> statuses(8, -1);
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            statuses[i] = run_program({"fixture_checks", {"--test-threads=2", "spawns", "passes", "prints_and"},
                                       {{"XML_OUTPUT_FILE", report}}})
                              .status;
        });
    }
    for (std::thread& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(std::vector<int>(8, 0), statuses);
    EXPECT_TRUE(torn.empty()) << torn.size() << " partial reads, the first:\n" << torn.front();
    ASSERT_EQ(0, std::system(("xmllint --noout '" + report + "'").c_str()));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}))
        << "temporary files are left";
}

// A run that ends before it could write (here: its console output fails) leaves no
// file, and no older report stands in for it.
TEST_F(ReportFile, ARunThatFailsToReportLeavesNoFile) {
    const std::string report = path("report.xml");
    { std::ofstream(report) << "an older report"; }
    ProgramSpec spec{"fixture_checks", {"passes_quietly"}, {{"XML_OUTPUT_FILE", report}}};
    spec.stdout_path = "/dev/full";
    const ProgramRun r = run_program(spec);
    EXPECT_EQ(101, r.status);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_EQ(0, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}));
}

}  // namespace
}  // namespace brimlet::e2e
