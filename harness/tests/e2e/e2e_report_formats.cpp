// The JSON and JUnit reports of whole runs and listings, compared with their baselines
// and read back by real parsers.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "run_program.hpp"
#include "test_support/tools.hpp"

namespace brimlet::e2e {
namespace {

// Runs the check programs with the JSON and JUnit report formats and holds what they print against
// exact text or stored baselines. A test starts a child through run(), which turns the unstable
// options on, blanks the varying times with normalise_times, compares, and then usually hands the
// raw, unblanked output to an outside parser. The parser steps go through accepts(), whose empty
// optional means the tool is not installed; the tests then skip that step and still pass. Nothing
// is shared between tests but the constant argument lists.
const std::vector<std::string> json_args{"-Z", "unstable-options", "--format", "json"};
const std::vector<std::string> junit_args{"-Z", "unstable-options", "--format", "junit"};

// Puts the format arguments first and the test's own after them. Both lists and the environment
// are taken by value, so the shared constants stay unchanged. The unstable switch is written last
// and replaces any value the caller gave; without it the program refuses -Z and --format json.
ProgramRun run(const std::string& program, std::vector<std::string> args, std::vector<std::string> more,
               std::map<std::string, std::string> env = {}) {
    args.insert(args.end(), more.begin(), more.end());
    env["BRIMLET_TEST_UNSTABLE"] = "1";
    return run_program({program, std::move(args), std::move(env)});
}

// Times vary from run to run; nothing else is touched.
std::string normalise_times(std::string text) {
    // Only digits and dots match, so `"exec_time": 0.0012` becomes `"exec_time": <time>`, while a
    // value of another shape is left in place and makes the comparison fail. The space that opens
    // the JUnit pattern keeps it from matching inside a longer attribute name that ends in `time`.
    static const std::regex json_time("\"(exec_time|median|deviation)\": [0-9.]+");
    static const std::regex junit_time(" time=\"[0-9.]+\"");
    text = std::regex_replace(text, json_time, "\"$1\": <time>");
    text = std::regex_replace(text, junit_time, " time=\"<time>\"");
    return normalise(text);
}

// Runs `command` with `text` in a file as its last argument: whether it succeeds, or
// nothing when the command's program is not installed.
std::optional<bool> accepts(const std::string& command, const std::string& text) {
    // Three results are kept apart: no value when the tool could not be run, true for exit status
    // 0, false for any other status. Callers must test the optional before they read it.
    const auto run = test_support::run_tool(command, "", text);
    if (!run) return std::nullopt;
    return run->status == 0;
}

// Every line a JSON object of its own, strictly UTF-8, no duplicate members.
std::optional<bool> parses_as_json_lines(const std::string& text) {
    // The hook sees the members of each object, nested ones too, before Python folds them into a
    // dict, where a repeated key would silently keep its last value. A failed assertion or a parse
    // error ends Python with a nonzero status, which accepts() turns into false. A blank line
    // fails as well, but an empty text passes because the loop never runs. The script sits in
    // single quotes, so its own strings must use double quotes.
    return accepts(
        "python3 -c 'import json,sys\n"
        "def strict(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert len(keys)==len(set(keys))\n"
        "    return dict(pairs)\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"):\n"
        "    assert isinstance(json.loads(line, object_pairs_hook=strict), dict)'",
        text);
}

// --noout stops xmllint from printing the parsed document, so only its exit status matters. It
// tests that the text is well formed, not that it follows a JUnit schema.
std::optional<bool> parses_as_xml(const std::string& text) { return accepts("xmllint --noout", text); }

// Each --skip takes one word, hence the flag before each of the five. One thread keeps the results
// in a fixed order, which the line-by-line baselines depend on.
const std::vector<std::string> outcome_set{
    "--test-threads=1", "--skip", "rendezvous", "--skip", "slow", "--skip", "bench", "--skip", "unwinding", "--skip", "stops_in"};

TEST(ReportFormats, JsonRunOfTheCheckProgram) {
    const ProgramRun r = run("scheduler_tests", json_args, {"--test-threads=1"});
    expect_golden("data/scheduler_run.json", normalise_times(r.out));
    EXPECT_EQ(r.status, 0);
    // The parser gets r.out and not the normalised text, since a bare `<time>` is not valid JSON.
    if (const auto parsed = parses_as_json_lines(r.out)) {
        EXPECT_TRUE(*parsed) << r.out;
    }
}

TEST(ReportFormats, JunitRunOfTheCheckProgram) {
    const ProgramRun r = run("scheduler_tests", junit_args, {"--test-threads=1"});
    // Compared without normalise_times: each time must be exactly 0 in a run that does not ask for
    // times, and blanking would hide any other number. The whole document is one line with a
    // single line feed at its end.
    EXPECT_EQ(r.out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
              "errors=\"0\" failures=\"0\" tests=\"3\" skipped=\"0\" >"
              "<testcase classname=\"integration\" name=\"scheduler_backoff_grows_delay_with_caps\" time=\"0\"/>"
              "<testcase classname=\"integration\" name=\"scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\" "
              "time=\"0\"/>"
              "<testcase classname=\"integration\" name=\"sync_status_policy_only_marks_stale_after_12_hours\" time=\"0\"/>"
              "<system-out/><system-err/></testsuite></testsuites>\n");
    EXPECT_EQ(r.status, 0);
}

TEST(ReportFormats, JsonRunOfEveryOutcome) {
    const ProgramRun r = run("fixture_checks", json_args, outcome_set);
    expect_golden("data/outcomes.json", normalise_times(r.out));
    // The set includes failing checks, so 101 is the expected status and not a sign that the
    // program broke.
    EXPECT_EQ(r.status, 101);
    if (const auto parsed = parses_as_json_lines(r.out)) {
        EXPECT_TRUE(*parsed);
    }
}

TEST(ReportFormats, JunitRunOfEveryOutcome) {
    const ProgramRun r = run("fixture_checks", junit_args, outcome_set);
    expect_golden("data/outcomes.xml", normalise_times(r.out));
    EXPECT_EQ(r.status, 101);
    if (const auto parsed = parses_as_xml(r.out)) {
        EXPECT_TRUE(*parsed);
    }
}

TEST(ReportFormats, TimeLimitFailuresUnderEnsureTime) {
    // A critical time of 0 ms makes every passed check exceed its limit.
    const std::map<std::string, std::string> env{{"BRIMLET_TEST_TIME_UNIT", "0,0"}};
    // The two names select 2 of the program's 19 checks, which gives the 17 filtered out in the
    // reports below.
    const std::vector<std::string> args{"--ensure-time", "--test-threads=1", "passes_quietly", "prints_and_passes"};

    const ProgramRun pretty = run("fixture_checks", {"-Z", "unstable-options"}, args, env);
    // In `<<time>>` the outer brackets are printed by the program and the inner `<time>` is the
    // placeholder. Only prints_and_passes gets an output block, because passes_quietly wrote
    // nothing, yet both names stand in the closing list.
    EXPECT_EQ(normalise(pretty.out),
              "\nrunning 2 tests\n"
              "test passes_quietly ... FAILED (time limit exceeded) <<time>>\n"
              "test prints_and_passes ... FAILED (time limit exceeded) <<time>>\n"
              "\nfailures (time limit exceeded):\n\n"
              "---- prints_and_passes stdout ----\n"
              "a line on stdout\na line on stderr\nprinted without a line feed\n"
              "\nfailures (time limit exceeded):\n"
              "    passes_quietly\n"
              "    prints_and_passes\n"
              "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 measured; 17 filtered out; finished in <time>\n\n");
    EXPECT_EQ(pretty.status, 101);

    const ProgramRun json = run("fixture_checks", json_args, args, env);
    // The captured text ends here without a line feed, as the check printed it; the pretty report
    // above adds one to close the block.
    EXPECT_EQ(normalise_times(json.out),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"passes_quietly\" }\n"
              "{ \"type\": \"test\", \"name\": \"passes_quietly\", \"event\": \"failed\", \"exec_time\": <time>, "
              "\"reason\": \"time limit exceeded\" }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"prints_and_passes\" }\n"
              "{ \"type\": \"test\", \"name\": \"prints_and_passes\", \"event\": \"failed\", \"exec_time\": <time>, "
              "\"stdout\": \"a line on stdout\\na line on stderr\\nprinted without a line feed\", "
              "\"reason\": \"time limit exceeded\" }\n"
              "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 2, \"ignored\": 0, \"measured\": 0, "
              "\"filtered_out\": 17, \"exec_time\": <time> }\n");

    // The JUnit document never carries the output of a time-limit failure.
    const ProgramRun junit = run("fixture_checks", junit_args, args, env);
    EXPECT_EQ(normalise_times(junit.out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
              "errors=\"0\" failures=\"2\" tests=\"2\" skipped=\"0\" >"
              "<testcase classname=\"root\" name=\"passes_quietly\" time=\"<time>\"><failure type=\"timeout\"/></testcase>"
              "<testcase classname=\"root\" name=\"prints_and_passes\" time=\"<time>\"><failure type=\"timeout\"/></testcase>"
              "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(ReportFormats, ShuffledJsonRunEndsItsFirstLineWithTheSeed) {
    const ProgramRun r = run("scheduler_tests", json_args, {"--shuffle-seed", "7", "--test-threads=1"});
    // With no line feed in the output, find() gives npos, npos + 1 wraps to 0 and the substring is
    // empty, so the comparison fails cleanly instead of throwing.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": 7 }\n");
}

TEST(ReportFormats, BenchmarkLines) {
    const ProgramRun json = run("fixture_checks", json_args, {"--bench", "bench_"});
    // The throughput member is optional, so the expected text is built from the actual output: if
    // the key is there, the regex replaces the whole output with its digits, say 512, and they are
    // pasted back. This checks the member's place and shape, not its value. `(?:.|\n)*` is needed
    // because `.` does not match a line feed. The std::string around the first conditional makes
    // `+` join strings rather than add pointers.
    EXPECT_EQ(normalise_times(json.out),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"bench_sum_of_squares\" }\n"
              "{ \"type\": \"bench\", \"name\": \"bench_sum_of_squares\", \"median\": <time>, \"deviation\": <time>"
              + std::string(json.out.find("mib_per_second") != std::string::npos ? ", \"mib_per_second\": " : "") +
              (json.out.find("mib_per_second") != std::string::npos
                   ? std::regex_replace(json.out, std::regex("(?:.|\n)*\"mib_per_second\": ([0-9]+)(?:.|\n)*"), "$1")
                   : "") +
              " }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 0, \"measured\": 1, "
              "\"filtered_out\": 18, \"exec_time\": <time> }\n");
    const ProgramRun junit = run("fixture_checks", junit_args, {"--bench", "bench_"});
    // The search stops at the opening quote of the time, since the value after it changes with
    // each run.
    EXPECT_NE(junit.out.find("<testcase classname=\"benchmark::root\" name=\"bench_sum_of_squares\" time=\""),
              std::string::npos)
        << junit.out;
    if (const auto parsed = parses_as_xml(junit.out)) {
        EXPECT_TRUE(*parsed);
    }
}

// No baseline here: the output only has to get through the parsers, plus one search for a piece of
// text that must not be lost.
TEST(ReportFormats, HostileOutputKeepsBothDocumentsWellFormed) {
    const ProgramRun json = run("fixture_checks", json_args, {"prints_hostile_output"});
    if (const auto parsed = parses_as_json_lines(json.out)) {
        EXPECT_TRUE(*parsed) << json.out;
    }
    // The line feed is written as `&#xA;` between two CDATA sections. A printed `<![CDATA[` is
    // plain character data inside the first section, as only `]]>` can end one.
    const ProgramRun junit = run("fixture_checks", junit_args, {"prints_hostile_output"});
    if (const auto parsed = parses_as_xml(junit.out)) {
        EXPECT_TRUE(*parsed) << junit.out;
    }
    // The opener printed before a line feed survives.
    EXPECT_NE(junit.out.find("<![CDATA[<![CDATA[]]>&#xA;"), std::string::npos) << junit.out;
}

}  // namespace
}  // namespace brimlet::e2e
