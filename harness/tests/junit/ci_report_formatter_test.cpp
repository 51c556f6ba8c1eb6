/*
 * Checks the XML report of CiReportFormatter in two ways: against golden files and against a
 * schema run by xmllint. report_cases supplies the scripted runs, built from checks with fixed
 * source positions, times and suite facts, so the documents come out the same each time. A
 * separate test damages a good document to show that the schema refuses it. The remaining tests
 * cover the helpers that find a stop report in a check's output and collect the facts about the
 * program.
 */
#include "junit/ci_report_formatter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Fixed values replace the clock and the machine's name, which would change the golden files from
// run to run.
const SuiteFacts facts{"scheduler_tests", "2026-01-02T03:04:05", "ci-host-7"};

// Collects what is awkward inside XML: the end and start marks of CDATA, markup characters,
// control bytes, broken UTF-8, and EF BF BF, which is valid UTF-8 for U+FFFF but not a character
// XML 1.0 allows. The NUL is spliced in as a std::string, since a literal would stop there.
const std::string hostile_output = std::string("ends ]]> here, <?pi?>, \"quoted\" & 'single', tab\there\n") +
                                   "printed <![CDATA[\nbell \x07, nul " + std::string(1, '\0') +
                                   ", esc \x1B[0m, cut \xE2\x82, lone \xFF, \xEF\xBF\xBF, caf\xC3\xA9\n\n";

// Gives the check a source path and a line, which a plain descriptor(name) here leaves unset by
// this code; the line ends up in the report, as the schema test relies on line="31".
CheckDescriptor declared(std::string_view name, std::uint64_t line, CheckKind kind = CheckKind::Integration) {
    CheckDescriptor d = descriptor(name, kind);
    d.source_path = "crates/service/tests/scheduler_tests";
    d.start_line = line;
    return d;
}

CheckDescriptor ignored(std::string_view name, std::optional<std::string_view> reason) {
    CheckDescriptor d = declared(name, 40);
    d.ignore = true;
    d.ignore_message = reason;
    return d;
}

// Takes the finished check by value, changes the copy and returns it, so a time can be set without
// spelling out an empty output first.
CompletedCheck timed(CompletedCheck c, Nanos elapsed) {
    c.elapsed = elapsed;
    return c;
}

using testing::GoldenRun;

std::vector<GoldenRun> report_cases() {
    std::vector<GoldenRun> cases;
    const auto add = [&](std::string name, bool show_output, bool ok) -> Script& {
        return testing::add_golden_run(cases, std::move(name), show_output, ok);
    };

    Script* s = &add("ci_passing", false, true);
    s->concurrent = true;
    // The last check is built with descriptor instead of declared, so the report is also written
    // for one whose position was not filled in here.
    s->results = {timed(completed(declared(interval, 30), Passed{}, "quiet\n"), 1'500us),
                  timed(completed(declared(backoff, 12), Passed{}), 2s),
                  timed(completed(descriptor(stale), Passed{}), 100ns)};
    s->total = 2'100ms;

    // Each kind of outcome, with the output a real run leaves.
    s = &add("ci_every_outcome", false, false);
    // The stop report follows an ordinary printed line, and the messages carry line feeds, quotes
    // and angle brackets, so both splitting the output and escaping are covered.
    s->filtered_out = 1;
    s->results = {
        timed(completed(declared(stale, 31), Failed{}, "about to compare\n" + std::string(stop_report)), 31ms),
        timed(completed(declared("returns_a_failure", 50), Failed{}), 2ms),
        timed(completed(declared("should_stop", 60),
                        FailedWithMessage{"panic did not contain expected string\n      panic message: "
                                          "\"a <b> & \\\"c\\\"\"\n expected substring: \"d\""},
                        "\nthread 'should_stop' (77) panicked at x.cpp:3:4:\na <b> & \"c\"\n"),
              3ms),
        timed(completed(declared("did_not_stop", 70),
                        FailedWithMessage{"test did not panic as expected at crates/service/tests/scheduler_tests:70:1"}),
              1ms),
        timed(completed(declared("slow", 80), TimeLimitExceeded{}, "printed while slow\n"), 301s),
        completed(ignored("ignored_plain", std::nullopt), Ignored{}),
        completed(ignored("ignored_with_reason", "needs a <network> & \"DNS\""), Ignored{}),
        timed(completed(declared("bench_delay_for_attempt", 90), Benchmarked{BenchSummary{125.5, 100, 150, 12550.25, 0}},
                        "bench output\n"),
              320ms),
        timed(completed(declared(backoff, 12), Passed{}, "not shown\n"), 5ms)};
    s->total = 302s;

    s = &add("ci_show_output", true, false);
    s->results = {timed(completed(declared(backoff, 12), Passed{}, "delays: 10 20 30\n"), 1ms),
                  timed(completed(declared("unit::kind::check", 5, CheckKind::Unit), Failed{}, "shown\n"), 1ms)};

    s = &add("ci_hostile", false, false);
    s->results = {
        timed(completed(declared("odd \"name\" <&>\twith\nline feed \xFF", 1), Failed{},
                        hostile_output + "\nthread 'odd' (1) panicked at a]]>b.cpp:1:1:\nmessage ]]> with <?pi \x01\n"),
              1ms)};

    // Fail-fast: the suite counts what it holds, not what was announced.
    s = &add("ci_fail_fast", false, false);
    // Three checks are announced but only two results follow.
    s->announced = 3;
    s->results = {timed(completed(declared(backoff, 12), Passed{}), 1ms),
                  timed(completed(declared(stale, 31), Failed{}, "stop\n"), 1ms)};
    return cases;
}

class CiReport : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(CiReport, WritesTheGoldenDocumentAndTheSchemaAcceptsIt) {
    const GoldenRun& c = GetParam();
    StringSink sink;
    CiReportFormatter formatter(sink, facts, c.show_output);
    ASSERT_NO_FATAL_FAILURE(testing::expect_golden_report(formatter, sink, c, ".xml"));

    const auto valid = testing::xmllint_schema(sink.text);
    // Unlike the python3 checks of other formats, a missing xmllint fails this test instead of
    // skipping it.
    ASSERT_TRUE(valid) << "xmllint is not installed";
    EXPECT_EQ(valid->status, 0) << valid->output;
}

INSTANTIATE_TEST_SUITE_P(Runs, CiReport, ::testing::ValuesIn(report_cases()), testing::golden_run_name);

// The schema is no rubber stamp: each of these breaks a rule of the format.
TEST(CiReportSchema, RefusesDocumentsThatBreakTheFormat) {
    StringSink sink;
    CiReportFormatter formatter(sink, facts, false);
    Script script;
    script.results = {timed(completed(declared(stale, 31), Failed{}, std::string(stop_report)), 1ms)};
    ASSERT_FALSE(testing::drive(formatter, script).error);
    const std::string good = sink.text;
    // The undamaged document has to pass first; otherwise the refusals below would prove nothing.
    ASSERT_EQ(testing::xmllint_schema(good).value().status, 0);

    const std::pair<std::string_view, std::string_view> breaks[] = {
        {"timestamp=\"2026-01-02T03:04:05\"", "timestamp=\"2026-01-02T03:04:05Z\""},
        {" hostname=\"ci-host-7\"", ""},
        {"<properties/>", ""},
        {"<system-err/>", ""},
        {"time=\"0.001\"", "time=\"1e-3\""},
        {" type=\"assert\"", ""},
        {"line=\"31\"", "line=\"-1\""},
        {"<testcase ", "<testcase wrong=\"1\" "},
    };
    for (const auto& [from, to] : breaks) {
        std::string bad = good;
        const std::size_t at = bad.find(from);
        // A text that is not found must stop the test here, because replace throws when its
        // position is past the end.
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        EXPECT_NE(testing::xmllint_schema(bad).value().status, 0) << "accepted with " << from << " -> " << to;
    }
}

TEST(CiReportStop, FindsTheFirstStopReportOfTheOutput) {
    struct Case {
        std::string output;
        std::optional<std::size_t> begin;
        std::string_view message;
    };
    // `begin` is the offset of the word thread: "printed" and two line feeds put it at 9. The
    // message is only the first line after the header, so "second" is left out, and a header with
    // nothing after it gives an empty message. No report is found when the id is empty or not a
    // number, the header is indented, or its closing colon is missing.
    const Case cases[] = {
        {std::string(stop_report), 1, "assertion `left == right` failed"},
        {"printed\n\nthread 'a b' (12) panicked at x.cpp:1:2:\nfirst\nsecond\n", 9, "first"},
        {"thread 'x' (1) panicked at y:1:1:\nlast line without feed", 0, "last line without feed"},
        {"thread 'x' (1) panicked at y:1:1:", 0, ""},
        {"thread 'x' ('1) panicked at y:1:1:\nno id\n", std::nullopt, ""},
        {"thread 'x' () panicked at y:1:1:\nno id\n", std::nullopt, ""},
        {"  thread 'x' (1) panicked at y:1:1:\nindented\n", std::nullopt, ""},
        {"thread 'x' (1) panicked at y:1:1 no colon\n", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto found = find_stop_report(c.output);
        // Both sides must agree on whether there is a report before either optional is
        // dereferenced.
        ASSERT_EQ(found.has_value(), c.begin.has_value()) << c.output;
        if (!found) continue;
        EXPECT_EQ(found->begin, *c.begin) << c.output;
        EXPECT_EQ(found->message, c.message) << c.output;
    }
}

TEST(CiReportFacts, NameTheProgramAndTheRunsStart) {
    // Only the last part of the path becomes the name, and an empty path falls back to "test".
    const SuiteFacts now = suite_facts_now("build/bin/scheduler_tests");
    EXPECT_EQ(now.name, "scheduler_tests");
    EXPECT_FALSE(now.hostname.empty());
    // A date of 10 characters, the T and a time of 8 make 19, which leaves no room for a zone
    // suffix.
    EXPECT_EQ(now.timestamp.size(), 19u) << now.timestamp;
    EXPECT_EQ(now.timestamp[10], 'T');
    EXPECT_EQ(suite_facts_now("").name, "test");
}

}  // namespace
}  // namespace brimlet::harness
