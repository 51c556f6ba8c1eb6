/*
 * Replays scripted runs and listings through JsonFormatter and compares the output with golden
 * files, exact lines and what a python3 parser reads back. run_cases builds the scripts; the
 * parameterized JsonRun goes through them all, and two other tests pick single ones by index, so
 * their order matters. Most tests write to a StringSink and look at its text, while a
 * RecordingSink shows how the output is cut into writes and flushes. The parser checks come last
 * in their tests, so a missing python3 skips only them.
 */
#include "json/json_formatter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "report/text.hpp"
#include "test_support/harness/recording_sink.hpp"
#include "support.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;
using testing::completed;
using testing::descriptor;
using testing::Script;

using testing::backoff;
using testing::interval;
using testing::stale;
using testing::stop_report;

// Passing std::nullopt gives a check that is ignored without a reason; a text gives the reason to
// report.
CheckDescriptor ignored_descriptor(std::string_view name, std::optional<std::string_view> message) {
    CheckDescriptor d = descriptor(name);
    d.ignore = true;
    d.ignore_message = message;
    return d;
}

// The fourth summary value is derived as ten times the median, so a median of 1234.5 puts 12345
// there.
CheckOutcome bench(double median, double min, double max, std::uint64_t mib) {
    return Benchmarked{BenchSummary{median, min, max, median * 10, mib}};
}

using testing::GoldenRun;

std::vector<GoldenRun> run_cases() {
    std::vector<GoldenRun> cases;
    const auto add = [&](std::string name, bool show_output, bool ok) -> Script& {
        return testing::add_golden_run(cases, std::move(name), show_output, ok);
    };

    // The pointer is set anew from each add call, because the scripts live inside `cases` and
    // growing a vector may move its elements. Writing through an older pointer after the next add
    // would be undefined behaviour.
    Script* s = &add("three_passing", false, true);
    s->results = {completed(descriptor(backoff), Passed{}), completed(descriptor(interval), Passed{}),
                  completed(descriptor(stale), Passed{})};
    // This is the 0.012345 in the last line that DefaultRunOfThreePassingChecksIsEightLines
    // compares word for word.
    s->total = 12'345us;

    s = &add("time_reporting", false, true);
    s->concurrent = true;
    s->results = {completed(descriptor(interval), Passed{}, "", 1'500us),
                  completed(descriptor(backoff), Passed{}, "", 2s),
                  // Never ran, so a time handed over is not shown.
                  completed(ignored_descriptor(stale, std::nullopt), Ignored{}, "", 0ns)};
    s->timed_out = {backoff};
    // In seconds this is 0.0020001, so rounding to micro- or milliseconds would show up in the
    // golden file.
    s->total = 2'000'100ns;

    s = &add("failures", false, false);
    s->filtered_out = 1;
    s->results = {
        completed(descriptor(stale), Failed{}, std::string(stop_report)),
        completed(descriptor(backoff), FailedWithMessage{"test did not panic as expected"}, "printed before\n"),
        completed(descriptor(interval), FailedWithMessage{"no output at all"}),
        completed(descriptor("passed_quietly"), Passed{}, "hidden without show_output\n")};
    s->total = 1ms;

    s = &add("show_output", true, false);
    s->results = {completed(descriptor(backoff), Passed{}, "delays: 10 20 30\n"),
                  completed(descriptor(interval), Passed{}), completed(descriptor(stale), Failed{}, "shown anyway\n")};
    s->total = 3ms;

    // The expected verdict is false only because of the check over its time limit; the ignored
    // checks do not fail a run, as time_reporting shows with its verdict of true.
    s = &add("ignored_and_time_limit", false, false);
    s->results = {completed(ignored_descriptor("ignored_with_reason", "needs a network"), Ignored{}),
                  completed(ignored_descriptor("ignored_silently", std::nullopt), Ignored{}),
                  completed(descriptor(stale), TimeLimitExceeded{}, "slow\n", 300s)};
    s->total = 300s;

    s = &add("benchmark", false, true);
    s->results = {completed(descriptor("bench_delay_for_attempt"), bench(1234.5, 1200, 1300.25, 0)),
                  completed(descriptor("bench_throughput"), bench(0.5, 0.25, 1, 250))};
    s->total = 4s;

    s = &add("shuffled", false, true);
    s->seed = 7;
    s->filtered_out = 2;
    s->results = {completed(descriptor(stale), Passed{})};

    // Quotes, tabs and a backslash appear in names, output and an ignore reason, so each of these
    // places has to be escaped. The timed-out entry must repeat the odd name exactly to refer to
    // the same check.
    s = &add("odd_names", false, false);
    s->results = {completed(descriptor("quote\"in\tname"), Failed{}, "tab\there\n"),
                  completed(ignored_descriptor("back\\slash", "says \"later\""), Ignored{})};
    s->timed_out = {"quote\"in\tname"};
    s->total = 60s;
    return cases;
}

class JsonRun : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(JsonRun, WritesTheGoldenLinesAndEveryLineParses) {
    const GoldenRun& c = GetParam();
    StringSink sink;
    JsonFormatter formatter(sink, c.show_output);
    // A fatal failure inside the helper only returns from the helper; the macro ends this test as
    // well, so a report that already failed is not parsed.
    ASSERT_NO_FATAL_FAILURE(testing::expect_golden_report(formatter, sink, c, ".jsonl"));

    const auto parsed = testing::parse_json_lines(sink.text);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    EXPECT_TRUE(parsed->ok) << parsed->error;
}

INSTANTIATE_TEST_SUITE_P(Runs, JsonRun, ::testing::ValuesIn(run_cases()), testing::golden_run_name);

// Eight lines are one for the suite's start, a start and a result for each of the three checks,
// and one for the suite's end. Index 0 must stay the three_passing case.
TEST(JsonRun, DefaultRunOfThreePassingChecksIsEightLines) {
    StringSink sink;
    JsonFormatter formatter(sink, false);
    testing::drive(formatter, run_cases()[0].script);
    std::vector<std::string> lines;
    // Only text closed by a line feed becomes a line. An unterminated rest would be dropped, so a
    // missing last line feed shows as seven lines instead of eight.
    for (std::size_t start = 0, end; (end = sink.text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(sink.text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], R"({ "type": "suite", "event": "started", "test_count": 3 })");
    EXPECT_EQ(lines[7], R"({ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, )"
                        R"("filtered_out": 0, "exec_time": 0.012345 })");
}

TEST(JsonListing, WritesDiscoveryLinesWithCounts) {
    CheckDescriptor first = descriptor(backoff);
    first.source_path = "crates/service/tests/scheduler_tests/backoff.cpp";
    first.start_line = 12;
    first.start_col = 1;
    first.end_line = 30;
    first.end_col = 2;
    CheckDescriptor second = ignored_descriptor("odd \"one\"", "flaky\ton CI");
    CheckDescriptor bench_entry = descriptor("bench_delay_for_attempt");

    StringSink sink;
    // One formatter writes two listings in a row, so nothing from the first may leak into the
    // second.
    JsonFormatter formatter(sink, false);
    ASSERT_FALSE(formatter.discovery_started());
    ASSERT_FALSE(formatter.check_discovered(first, "test"));
    ASSERT_FALSE(formatter.check_discovered(second, "test"));
    // The ignored check is also counted among the two tests.
    ASSERT_FALSE(formatter.discovery_finished({.tests = 2, .benchmarks = 0, .ignored = 1}));
    ASSERT_FALSE(formatter.discovery_started());
    ASSERT_FALSE(formatter.check_discovered(bench_entry, "benchmark"));
    ASSERT_FALSE(formatter.discovery_finished({.tests = 0, .benchmarks = 1, .ignored = 0}));
    test_support::expect_golden("data/discovery.jsonl", sink.text);

    const auto parsed = testing::parse_json_lines(sink.text);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    // Object 0 is the line that starts the discovery, so the two checks are objects 1 and 2. The
    // first has no ignore reason, and its member is still present with an empty text.
    EXPECT_EQ(testing::member(parsed->objects[2], "name"), "s:odd \"one\"");
    EXPECT_EQ(testing::member(parsed->objects[2], "ignore_message"), "s:flaky\ton CI");
    EXPECT_EQ(testing::member(parsed->objects[1], "ignore_message"), "s:");
}

// Texts from checks can hold any byte; a parser must read back exactly the text with its
// invalid UTF-8 replaced, and every time as the same double.
TEST(JsonReadBack, HostileTextsAndTimesSurviveAParser) {
    std::string every_byte;
    for (int byte = 0; byte < 0x100; ++byte) every_byte += static_cast<char>(byte);
    // Holds whole sequences of two, three and four bytes, then a three-byte sequence that lacks
    // its last byte and a lone 0xFF. The 256 single bytes follow, NUL included.
    const std::string output = "valid \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80, cut \xE2\x82, lone \xFF\n" + every_byte;
    // The bytes C0 AF are an overlong form, which strict UTF-8 refuses although both the length
    // and the continuation byte look right.
    const std::string message = "line one\nline \"two\"\t\x01\x7F and \xC0\xAF";
    const CheckDescriptor odd = descriptor("name \"quoted\"\twith \\ and \x1B and \xFE");

    StringSink sink;
    JsonFormatter formatter(sink, false);
    Script script;
    script.results = {completed(odd, FailedWithMessage{message}, output, 1'000'000'001ns),
                      completed(descriptor(stale), Passed{}, "", 100ns)};
    script.total = 1'000'000'101ns;
    ASSERT_FALSE(testing::drive(formatter, script).error);

    const auto parsed = testing::parse_json_lines(sink.text);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    // Suite start, then start and result for each of two checks, then suite end: the results are
    // objects 2 and 4, and the suite's total time is in object 5.
    ASSERT_EQ(parsed->objects.size(), 6u);
    const std::string name = "s:" + replace_invalid_utf8(odd.name);
    EXPECT_EQ(testing::member(parsed->objects[1], "name"), name);
    const testing::JsonObject& result = parsed->objects[2];
    EXPECT_EQ(testing::member(result, "name"), name);
    EXPECT_EQ(testing::member(result, "stdout"), "s:" + replace_invalid_utf8(output));
    EXPECT_EQ(testing::member(result, "message"), "s:" + replace_invalid_utf8(message));
    // substr(2) cuts off the type tag, so the time may have been read as an integer or a float.
    // The doubles are compared for exact equality, since a tolerance would hide lost digits such
    // as the final 1 in 1.000000001.
    const auto check_time = [](const std::optional<std::string>& read, Nanos expected) {
        ASSERT_TRUE(read);
        EXPECT_EQ(std::strtod(read->substr(2).c_str(), nullptr), seconds_of(expected)) << *read;
    };
    check_time(testing::member(result, "exec_time"), 1'000'000'001ns);
    check_time(testing::member(parsed->objects[4], "exec_time"), 100ns);
    check_time(testing::member(parsed->objects[5], "exec_time"), 1'000'000'101ns);
}

TEST(JsonWrites, EachLineIsOneWriteFollowedByAFlush) {
    testing::RecordingSink sink;
    JsonFormatter formatter(sink, true);
    // Index 2 is the failures case with its four results, one of them for the stale check that is
    // also marked as timed out below.
    Script script = run_cases()[2].script;
    script.concurrent = true;
    script.timed_out = {stale};
    ASSERT_FALSE(testing::drive(formatter, script).error);
    ASSERT_FALSE(formatter.discovery_started());
    ASSERT_FALSE(formatter.check_discovered(descriptor(stale), "test"));
    ASSERT_FALSE(formatter.discovery_finished({.tests = 1, .benchmarks = 0, .ignored = 0}));

    // started, 4 started, 1 timeout, 4 results, finished; then the 3 discovery lines.
    const std::vector<std::string>& calls = sink.journal();
    // Each of the 14 lines leaves two journal entries, its write and its flush, so the loop steps
    // by two.
    ASSERT_EQ(calls.size(), 2u * 14u);
    for (std::size_t i = 0; i < calls.size(); i += 2) {
        const std::string& line = calls[i];
        // The first line feed being the last character rules out both a missing one and a second
        // line in the same write.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(line.rfind("write { ", 0), 0u) << line;
        EXPECT_EQ(calls[i + 1], "flush");
    }
}

TEST(JsonWrites, AnOutputErrorIsReturnedByTheOperationThatMetIt) {
    StringSink sink;
    JsonFormatter formatter(sink, false);
    ASSERT_FALSE(formatter.run_started(1, std::nullopt));
    // Leaves room for ten more bytes, so the sink fails in the middle of the next line and not at
    // its start.
    sink.fail_after = sink.text.size() + 10;
    const IoStatus error = formatter.check_started(SelectedCheck{testing::lasting(descriptor(stale))});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 28);
    // With no room left at all, the closing line fails too, and the error takes the place of the
    // verdict in the Result.
    sink.fail_after = sink.text.size();
    const Result<bool> finished = formatter.run_finished(RunState{});
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().code, 28);
}

}  // namespace
}  // namespace brimlet::harness
