/*
 * Checks the one-line XML report of JunitFormatter and the plain listing it writes for discovery.
 * run_cases holds scripted runs whose documents must match golden files, be a single line and
 * parse as XML. Further tests read names, messages and outputs back through a parser, fix how a
 * check's name is split into classname and name, and follow the writes to the sink. The formatter
 * sends the XML declaration when the run starts, keeps the results while checks run, and writes
 * the rest in one piece at the end.
 */
#include "junit/junit_formatter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "junit/xml_text.hpp"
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

// Everything that could break the document or the report's one line.
const std::string hostile_output = std::string("ends ]]> here, <?pi?>, \"quoted\" & 'single', tab\there\n") +
                                   "printed <![CDATA[\nbell \x07, nul " + std::string(1, '\0') +
                                   ", esc \x1B[0m, cut \xE2\x82, lone \xFF, \xEF\xBF\xBF, caf\xC3\xA9\n\n";

// There is no line feed after the declaration; the body continues on the same line, and the
// document's single line feed closes it.
constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

CheckDescriptor ignored_descriptor(std::string_view name) {
    CheckDescriptor d = descriptor(name);
    d.ignore = true;
    d.ignore_message = "needs a network";
    return d;
}

using testing::GoldenRun;

std::vector<GoldenRun> run_cases() {
    std::vector<GoldenRun> cases;
    const auto add = [&](std::string name, bool show_output, bool ok) -> Script& {
        return testing::add_golden_run(cases, std::move(name), show_output, ok);
    };

    // As in the other cases, `s` is taken afresh from add, since adding to the vector may move the
    // scripts that were added before.
    Script* s = &add("three_passing", false, true);
    s->concurrent = true;
    s->results = {completed(descriptor(interval), Passed{}), completed(descriptor(backoff), Passed{}, "quiet\n"),
                  completed(descriptor(stale), Passed{})};
    s->total = 12ms;

    s = &add("time_reporting", false, true);
    // Times from whole seconds down to 100 ns, which is 0.0000001 seconds, have to appear without
    // an exponent or lost digits.
    s->results = {completed(descriptor(backoff), Passed{}, "", 2s),
                  completed(descriptor(interval), Passed{}, "", 1'500us),
                  completed(descriptor(stale), Passed{}, "", 100ns)};
    s->timed_out = {backoff};
    s->total = 3s;

    // One failure has only output, one a message and output, one only a message, and one neither.
    // The message with line feeds, quotes and markup characters has to survive as an attribute
    // value.
    s = &add("failures", false, false);
    s->filtered_out = 2;
    s->results = {completed(descriptor(stale), Failed{}, std::string(stop_report), 31ms),
                  completed(descriptor(backoff),
                            FailedWithMessage{"panic did not contain expected string\n      panic message: "
                                              "\"a <b> & \\\"c\\\"\"\n expected substring: \"d\""},
                            "printed before\n"),
                  completed(descriptor(interval), FailedWithMessage{"no output"}),
                  completed(descriptor("failed_quietly"), Failed{})};
    s->total = 40ms;

    s = &add("show_output", true, false);
    s->results = {completed(descriptor(backoff), Passed{}, "delays: 10 20 30\n"),
                  completed(descriptor(interval), Passed{}), completed(descriptor(stale), Failed{}, "shown\n")};

    // The check over its time limit is what makes the expected verdict false; an ignored check and
    // a benchmark leave a run passing.
    s = &add("ignored_time_limit_bench", false, false);
    s->results = {
        completed(ignored_descriptor("ignored_check"), Ignored{}),
        completed(descriptor(stale), TimeLimitExceeded{}, "never shown\n", 300s),
        completed(descriptor("bench_delay_for_attempt"), Benchmarked{BenchSummary{125.5, 100, 150, 12550.25, 0}})};
    s->total = 301s;

    // Unit names appear with and without a module path, next to a doc check and one of unknown
    // kind, because the kind decides how classname and name are formed.
    s = &add("check_kinds", false, true);
    s->results = {
        completed(descriptor("scheduling::backoff::grows", CheckKind::Unit), Passed{}),
        completed(descriptor("top_level", CheckKind::Unit), Passed{}),
        completed(descriptor("src/scheduler.cpp - Scheduler::poll (line 12)", CheckKind::Doc), Passed{}),
        completed(descriptor("whatever", CheckKind::Unknown), Passed{}),
        completed(descriptor("scheduling::bench_poll", CheckKind::Unit), Benchmarked{BenchSummary{1, 1, 1, 2, 9}})};

    // Here the name holds a tab and a line feed as well, so the one-line rule is tested for
    // attributes and for output together.
    s = &add("hostile_output", false, false);
    s->results = {completed(descriptor("odd \"name\" <&>\twith\nline feed"), Failed{}, hostile_output)};

    // Announces three checks but finishes two, the second a failure, so the announced number and
    // the number of results differ.
    s = &add("fail_fast", false, false);
    s->announced = 3;
    s->results = {completed(descriptor(backoff), Passed{}), completed(descriptor(stale), Failed{}, "stop\n")};
    return cases;
}

class JunitRun : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(JunitRun, WritesTheGoldenDocumentAndItIsWellFormed) {
    const GoldenRun& c = GetParam();
    StringSink sink;
    JunitFormatter formatter(sink, c.show_output);
    ASSERT_NO_FATAL_FAILURE(testing::expect_golden_report(formatter, sink, c, ".xml"));
    // Line feeds from names, messages and outputs must therefore be written in some encoded form;
    // one raw line feed among them would make the count 2.
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 1) << "one line";
    EXPECT_EQ(sink.text.back(), '\n');

    // xmllint is optional in this test: without it the check is passed over, and the parser below
    // still judges the document.
    if (const auto lint = testing::xmllint(sink.text)) {
        EXPECT_EQ(lint->status, 0) << lint->output;
    }
    const auto parsed = testing::parse_xml(sink.text);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    EXPECT_TRUE(parsed->ok) << parsed->error;
}

INSTANTIATE_TEST_SUITE_P(Runs, JunitRun, ::testing::ValuesIn(run_cases()), testing::golden_run_name);

// Spells the document out in full, including the space before the closing bracket of the testsuite
// tag and the empty system-out and system-err at its end. The scripts give no times, so each check
// shows time="0".
TEST(JunitRun, DefaultRunOfThreePassingChecks) {
    StringSink sink;
    JunitFormatter formatter(sink, false);
    Script script;
    script.results = {completed(descriptor(backoff), Passed{}), completed(descriptor(interval), Passed{}),
                      completed(descriptor(stale), Passed{})};
    testing::drive(formatter, script);
    EXPECT_EQ(sink.text, std::string(declaration) +
                             "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                             "failures=\"0\" tests=\"3\" skipped=\"0\" >"
                             "<testcase classname=\"integration\" name=\"scheduler_backoff_grows_delay_with_caps\" "
                             "time=\"0\"/>"
                             "<testcase classname=\"integration\" "
                             "name=\"scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\" time=\"0\"/>"
                             "<testcase classname=\"integration\" "
                             "name=\"sync_status_policy_only_marks_stale_after_12_hours\" time=\"0\"/>"
                             "<system-out/><system-err/></testsuite></testsuites>\n");
}

// What a parser reads back as a check's system-out must be its output with only the
// replacements made: invalid UTF-8 and the characters XML forbids as U+FFFD.
TEST(JunitReadBack, SystemOutAndNamesSurviveAParser) {
    // Besides the two long texts there are CDATA marks with nothing between them, a lone line feed
    // and a row of control bytes. Tab, line feed and carriage return are not in that row, as XML
    // 1.0 allows them.
    const std::vector<std::string> outputs = {
        hostile_output,
        std::string(stop_report),
        "]]>]]>\n\n\n<?<?",
        "<![CDATA[\n<![CDATA[\n\n]]>\n",
        "\n",
        std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0E\x0F\x10\x1F\x7F"),
    };
    const CheckDescriptor odd = descriptor("odd \"name\" <&> \xFE and \x01");
    const std::string message = "line one\nline \"two\" <&>";
    Script script;
    for (const std::string& output : outputs) {
        // Name and message are the same for all results, so the outputs can only be told apart by
        // their order in the document.
        script.results.push_back(completed(odd, FailedWithMessage{message}, output));
    }
    StringSink sink;
    JunitFormatter formatter(sink, false);
    ASSERT_FALSE(testing::drive(formatter, script).error);

    const auto parsed = testing::parse_xml(sink.text);
    if (!parsed) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(parsed->ok) << parsed->error;
    std::vector<std::string> system_outs;
    // Elements come in document order, which lets the collected texts be matched with `outputs` by
    // index. The suite's own system-out at the end is empty and has no text, so the last branch
    // leaves it out and the count stays equal.
    for (const testing::XmlElement& element : parsed->elements) {
        if (element.tag == "testcase") {
            ASSERT_EQ(element.attributes.size(), 3u);
            EXPECT_EQ(element.attributes[0].second, "integration");
            // The name contains 0xFE and 0x01, so it is compared after the same replacement that
            // the formatter is expected to make.
            EXPECT_EQ(element.attributes[1].second, xml_characters(odd.name));
        } else if (element.tag == "failure") {
            ASSERT_EQ(element.attributes.size(), 2u);
            // An XML parser turns a raw line feed in an attribute into a space. Getting the line
            // feed back shows that it was written as a character reference.
            EXPECT_EQ(element.attributes[0], (std::pair<std::string, std::string>{"message", message}));
        } else if (element.tag == "system-out" && element.text) {
            system_outs.push_back(*element.text);
        }
    }
    ASSERT_EQ(system_outs.size(), outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // xml_characters is applied to the input only; the text from the parser is compared as it
        // was read.
        EXPECT_EQ(system_outs[i], xml_characters(outputs[i])) << ::testing::PrintToString(outputs[i]);
    }
}

struct NamesCase {
    std::string_view name;
    CheckKind kind;
    TestcaseNames names;
};

void PrintTo(const NamesCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.name); }

class JunitNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(JunitNames, SplitByKind) {
    EXPECT_EQ(testcase_names(descriptor(GetParam().name, GetParam().kind)), GetParam().names);
}

// Unit names split at the last "::", with the pairs matched from the left and not overlapping:
// "a:::b" gives "a" and ":b", while "a::::b" has two pairs and gives "a::" and "b". Without a pair
// the class is "root". Doc names split at the first dash separator, so "a - b - c" keeps "b - c"
// as its name, and the spaces around both parts are trimmed. Integration and unknown kinds keep
// the full name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JunitNames,
    ::testing::Values(NamesCase{"a::b::c", CheckKind::Integration, {"integration", "a::b::c"}},
                      NamesCase{"a::b::c", CheckKind::Unknown, {"unknown", "a::b::c"}},
                      NamesCase{"a::b::c", CheckKind::Unit, {"a::b", "c"}},
                      NamesCase{"single", CheckKind::Unit, {"root", "single"}},
                      NamesCase{"a:::b", CheckKind::Unit, {"a", ":b"}},
                      NamesCase{"a::::b", CheckKind::Unit, {"a::", "b"}}, NamesCase{"a::", CheckKind::Unit, {"a", ""}},
                      NamesCase{
                          "src/scheduler.cpp - poll (line 3)", CheckKind::Doc, {"src/scheduler.cpp", "poll (line 3)"}},
                      NamesCase{"  src/scheduler.cpp   -   poll  ", CheckKind::Doc, {"src/scheduler.cpp", "poll"}},
                      NamesCase{"a - b - c", CheckKind::Doc, {"a", "b - c"}},
                      NamesCase{" no separator ", CheckKind::Doc, {"doc", "no separator"}}));

// The sink's journal shows when and in how many pieces the document goes out.
TEST(JunitWrites, DeclarationFirstThenTheWholeBodyAtTheEnd) {
    testing::RecordingSink sink;
    // A reference to the journal, not a copy, so the later size checks see the writes made in
    // between.
    const std::vector<std::string>& calls = sink.journal();
    JunitFormatter formatter(sink, true);
    ASSERT_FALSE(formatter.run_started(2, 7));
    EXPECT_EQ(calls, (std::vector<std::string>{"write " + std::string(declaration), "flush"}));

    RunState state;
    const CompletedCheck first = completed(descriptor(backoff), Passed{}, "out\n");
    const CompletedCheck second = completed(descriptor(stale), Failed{}, "boom\n");
    for (const CompletedCheck* c : {&first, &second}) {
        ASSERT_FALSE(formatter.check_started(c->check));
        ASSERT_FALSE(formatter.check_timed_out(c->check));
        // The state is updated only after the formatter has seen the result, so it describes the
        // run before this check.
        ASSERT_FALSE(formatter.check_finished(*c, state));
        record_result(state, *c);
    }
    EXPECT_EQ(calls.size(), 2u) << "nothing is written while checks run";

    const Result<bool> finished = formatter.run_finished(state);
    ASSERT_TRUE(finished.ok());
    // The call itself succeeded, and the value false is the run's verdict, because the second
    // check failed.
    EXPECT_FALSE(finished.value());
    // Two more entries for the whole body: one write and one flush.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], "flush");
    EXPECT_EQ(calls[2].rfind("write <testsuites>", 0), 0u);
    // Both outputs are shown and end in a line feed, yet the only raw one in the body is its last
    // character.
    EXPECT_EQ(calls[2].find('\n'), calls[2].size() - 1);
}

TEST(JunitWrites, AnOutputErrorAtTheEndIsReturned) {
    StringSink sink;
    JunitFormatter formatter(sink, false);
    ASSERT_FALSE(formatter.run_started(0, std::nullopt));
    // Twelve bytes are exactly the length of "<testsuites>", so the sink takes that tag and fails
    // on what follows. The final comparison shows that the part before the error stays written.
    sink.fail_after = sink.text.size() + 12;
    const Result<bool> finished = formatter.run_finished(RunState{});
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().code, 28);
    EXPECT_EQ(sink.text, std::string(declaration) + "<testsuites>");
}

TEST(JunitListing, IsThePlainListingWithItsSummary) {
    StringSink sink;
    JunitFormatter formatter(sink, false);
    ASSERT_FALSE(formatter.discovery_started());
    ASSERT_FALSE(formatter.check_discovered(descriptor(backoff), "test"));
    ASSERT_FALSE(formatter.check_discovered(descriptor("bench_poll"), "benchmark"));
    ASSERT_FALSE(formatter.discovery_finished({.tests = 1, .benchmarks = 1, .ignored = 0}));
    EXPECT_EQ(sink.text,
              "scheduler_backoff_grows_delay_with_caps: test\nbench_poll: benchmark\n\n1 test, 1 benchmark\n");

    // A listing without entries has no blank line before its summary, and zero takes the plural
    // where the listing above used the singular for one.
    StringSink empty;
    JunitFormatter nothing(empty, false);
    ASSERT_FALSE(nothing.discovery_started());
    ASSERT_FALSE(nothing.discovery_finished({.tests = 0, .benchmarks = 0, .ignored = 0}));
    EXPECT_EQ(empty.text, "0 tests, 0 benchmarks\n");
}

}  // namespace
}  // namespace brimlet::harness
