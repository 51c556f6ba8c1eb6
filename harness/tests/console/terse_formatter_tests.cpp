/*
 * Checks the terse formatter, which writes one character per passed or ignored check and breaks
 * the row after 87 of them with a progress marker. Failures and benchmarks get lines with names,
 * so most tests are about how those lines fit into a row that is still open. The RunDriver feeds
 * results in and a FakeTerminal collects the text, as the formatter keeps its column and count
 * from one result to the next. Sections, summary, listing and failing writes are covered at the
 * end.
 */
#include "console/terse_formatter.hpp"

#include <vector>

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using namespace std::chrono_literals;
using testing::check_named;
using testing::completed;
using testing::FakeTerminal;
using testing::RunDriver;
using testing::selected;

class TerseReport : public ::testing::Test {
protected:
    // The name width is passed on at construction, so a test has to set it before calling this.
    // Colour is off by default because most tests compare positions in the row.
    TerseFormatter formatter(bool concurrent = true, bool use_color = false) {
        return TerseFormatter(ConsoleOutput(unused_, &terminal, use_color), name_width, concurrent);
    }
    // Adds the given number of dots to the row. The checks share one name, which does not show in
    // the row.
    void pass(RunDriver& run, int times) {
        for (int i = 0; i < times; ++i) run.finish(completed(check_named("p"), Passed{}));
    }

    FakeTerminal terminal;
    std::size_t name_width = 0;

private:
    StringSink unused_;
};

// The line feed that opens the summary also closes the row of dots. That is why no blank line
// stands between them here.
TEST_F(TerseReport, AllThreeChecksPass) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(3);
    pass(run, 3);
    EXPECT_TRUE(run.end(12ms));
    EXPECT_EQ(terminal.text,
              "\nrunning 3 tests\n...\n"
              "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.01s\n\n");
}

// The failure first closes the open row. Its marker says 2/3 because it counts the results before
// the failure and not the failure itself.
TEST_F(TerseReport, ResultCharactersAreColoured) {
    TerseFormatter terse = formatter(true, true);
    RunDriver run(terse);
    run.start(3);
    terminal.text.clear();
    run.finish(completed(check_named("a"), Passed{}));
    run.finish(completed(check_named("b"), Ignored{}));
    run.finish(completed(check_named("c"), Failed{}));
    EXPECT_EQ(terminal.text, "<fg 2>.<reset><fg 3>i<reset> 2/3\nc --- <fg 1>FAILED<reset>\n");
}

// 200 results fill two rows of 87 and leave 26 in a last row that the end of the run has to close.
TEST_F(TerseReport, RowsOf87EndWithProgressMarkers) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(200);
    pass(run, 200);
    EXPECT_TRUE(run.end());
    test_support::expect_golden("data/terse_200.txt", terminal.text);
}

// The marker counts against the number announced at the start, hence 3/6 after three dots. Once
// the failure line is written the column is back at zero, so the next dot opens a new row.
TEST_F(TerseReport, AFailureEndsTheRowWithItsMarker) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(6);
    terminal.text.clear();
    pass(run, 3);
    run.finish(completed(check_named("broken"), Failed{}));
    // At the start of a line no marker is written.
    run.finish(completed(check_named("noted"), FailedWithMessage{"why"}));
    pass(run, 1);
    EXPECT_EQ(terminal.text, "... 3/6\nbroken --- FAILED\nnoted --- FAILED\n.");
}

// 86 dots and one ignored check make 87, so the row has just been closed with its marker when the
// failure arrives. A failure by time limit gets the same word here as any other.
TEST_F(TerseReport, AFailureRightAfterAFullRowWritesNoSecondMarker) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(100);
    terminal.text.clear();
    pass(run, 86);
    run.finish(completed(check_named("skipped"), Ignored{}));
    run.finish(completed(check_named("slow"), TimeLimitExceeded{}));
    pass(run, 1);
    EXPECT_EQ(terminal.text, std::string(86, '.') + "i 87/100\nslow --- FAILED\n.");
}

// The notice follows the two dots on the same line and ends with a line feed of its own. The 85
// dots after it complete the row, since 2 + 85 = 87, although they stand alone on their line.
TEST_F(TerseReport, TheTimeoutNoticeLandsWhereTheLineStands) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(100);
    terminal.text.clear();
    pass(run, 2);
    ASSERT_FALSE(terse.check_timed_out(selected(check_named("sleepy"))).has_value());
    // The notice does not move the column: the row still ends after 87 results.
    pass(run, 85);
    EXPECT_EQ(terminal.text,
              "..test sleepy has been running for over 60 seconds\n" + std::string(85, '.') + " 87/100\n");
}

// The summary counts both failures, but the check over its time limit has neither a block nor a
// name in the section, so its output is not shown.
TEST_F(TerseReport, FailuresSectionListsFailuresButNotTimeLimitFailures) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(3);
    run.finish(completed(check_named("wrong"), Failed{}, "boom\n"));
    run.finish(completed(check_named("slow"), TimeLimitExceeded{}, "tick\n"));
    pass(run, 1);
    terminal.text.clear();
    EXPECT_FALSE(run.end());
    EXPECT_EQ(terminal.text,
              "\nfailures:\n\n---- wrong stdout ----\nboom\n\n\nfailures:\n    wrong\n"
              "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// The section is written because the run has failed, even though nothing is listed in it. The
// pretty formatter leaves it out in the same situation. Here the blank line before it appears
// because the failure line had already closed the row.
TEST_F(TerseReport, OnlyTimeLimitFailuresLeaveAnEmptyFailuresSection) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.start(2);
    pass(run, 1);
    run.finish(completed(check_named("slow"), TimeLimitExceeded{}, "tick\n"));
    EXPECT_FALSE(run.end());
    EXPECT_EQ(terminal.text,
              "\nrunning 2 tests\n. 1/2\nslow --- FAILED\n"
              "\nfailures:\n\nfailures:\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// A passed check without output is listed by name but gets no block.
TEST_F(TerseReport, ShowOutputAddsTheSuccessesSection) {
    TerseFormatter terse = formatter();
    RunDriver run(terse);
    run.state.show_output = true;
    run.start(2);
    run.finish(completed(check_named("chatty"), Passed{}, "hello\n"));
    run.finish(completed(check_named("quiet"), Passed{}));
    terminal.text.clear();
    EXPECT_TRUE(run.end());
    EXPECT_EQ(terminal.text,
              "\nsuccesses:\n\n---- chatty stdout ----\nhello\n\n\nsuccesses:\n    chatty\n    quiet\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// The reason is written when the run announced exactly one check and that check has a reason. In
// the last case one ignored check finishes but two were announced, so the reason is left out.
TEST_F(TerseReport, ASingleIgnoredCheckShowsItsReasonAfterTheSummary) {
    CheckDescriptor with_reason = check_named("network");
    with_reason.ignore_message = "needs a network";
    struct Case {
        const char* what;
        std::vector<CheckDescriptor> ignored;
        std::uint64_t announced;
        bool noted;
    };
    const Case cases[] = {
        {"one check with a reason", {with_reason}, 1, true},
        {"one check without a reason", {check_named("network")}, 1, false},
        {"more checks announced", {with_reason}, 2, false},
    };
    const std::string note = "test: network, ignore_message: needs a network\n\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's terminal is shared by the cases. Without this, the search for the row
        // below could match text left by an earlier case.
        terminal.text.clear();
        TerseFormatter terse = formatter();
        RunDriver run(terse);
        run.start(c.announced);
        for (const CheckDescriptor& d : c.ignored) run.finish(completed(d, Ignored{}));
        EXPECT_TRUE(run.end());
        // The length is compared first because the subtraction is unsigned: for a text shorter
        // than the note it would wrap around, and substr would throw for a start beyond the end.
        const bool ends_with_note =
            terminal.text.size() >= note.size() && terminal.text.substr(terminal.text.size() - note.size()) == note;
        EXPECT_EQ(ends_with_note, c.noted) << terminal.text;
        EXPECT_NE(terminal.text.find("\ni\n"), std::string::npos) << "the reason is not shown in the row";
    }
}

// The fill and not the name marks a check for a label, so "plain" starts silently. A serial run
// writes the label at the start and the result after it. A concurrent run holds the label back
// until the result is there, and then writes both directly after the open row's dot.
TEST_F(TerseReport, BenchmarksGetALineOfTheirOwn) {
    name_width = 10;
    const BenchSummary summary{1005.5, 1000, 1010, 0, 0};
    const std::string result = "bench:       1,005.50 ns/iter (+/- 10.00)\n";
    {
        TerseFormatter serial = formatter(false);
        RunDriver run(serial);
        run.start(2);
        terminal.text.clear();
        ASSERT_FALSE(serial.check_started(selected(check_named("plain"))).has_value());
        EXPECT_EQ(terminal.text, "") << "a plain check gets no label";
        ASSERT_FALSE(serial.check_started(selected(check_named("sort"), NameFill::PadRight)).has_value());
        EXPECT_EQ(terminal.text, "test sort       ... ");
        run.finish(completed(check_named("sort"), Benchmarked{summary}, {}, std::nullopt, NameFill::PadRight));
        EXPECT_EQ(terminal.text, "test sort       ... " + result);
    }
    {
        TerseFormatter concurrent = formatter(true);
        RunDriver run(concurrent);
        run.start(2);
        terminal.text.clear();
        ASSERT_FALSE(concurrent.check_started(selected(check_named("sort"), NameFill::PadRight)).has_value());
        pass(run, 1);
        run.finish(completed(check_named("sort"), Benchmarked{summary}, {}, std::nullopt, NameFill::PadRight));
        pass(run, 1);
        // Benchmarks move neither the count nor the column.
        EXPECT_EQ(terminal.text, ".test sort       ... " + result + ".");
    }
}

// The closing discovery call writes nothing in this format, so the listing ends with its last
// entry.
TEST_F(TerseReport, ListsWithoutASummary) {
    TerseFormatter terse = formatter();
    ASSERT_FALSE(terse.discovery_started().has_value());
    ASSERT_FALSE(terse.check_discovered(check_named("sort"), "benchmark").has_value());
    ASSERT_FALSE(terse.discovery_finished({0, 1, 0}).has_value());
    EXPECT_EQ(terminal.text, "sort: benchmark\n");
}

// Dots, an ignored check, failures of every kind, a notice, a benchmark and both
// sections; stops at the first error as the run loop does.
IoStatus mixed_run(ReportFormatter& formatter) {
    std::vector<CompletedCheck> results;
    results.push_back(completed(check_named("p"), Passed{}, "out\n"));
    // With the first check this makes 90 dots: one full row of 87 and three more. The ignored
    // check is the fourth in the new row, so the failure after it has to write a marker, while the
    // next two failures start on a fresh line.
    for (int i = 0; i < 89; ++i) results.push_back(completed(check_named("p"), Passed{}));
    results.push_back(completed(check_named("i"), Ignored{}));
    results.push_back(completed(check_named("f"), Failed{}, "boom\n"));
    results.push_back(completed(check_named("m"), FailedWithMessage{"why"}));
    results.push_back(completed(check_named("t"), TimeLimitExceeded{}));
    results.push_back(completed(check_named("b"), Benchmarked{{5.5, 5, 6, 0, 0}}, {}, std::nullopt,
                                NameFill::PadRight));
    testing::Script script;
    script.show_output = true;
    script.total = 1s;
    script.timed_out = {"i"};
    script.results = std::move(results);
    return testing::drive(formatter, script).error;
}

TEST_F(TerseReport, WithoutColoursNoColourCallIsMade) {
    for (bool concurrent : {false, true}) {
        TerseFormatter terse = formatter(concurrent, false);
        ASSERT_FALSE(mixed_run(terse).has_value());
    }
    EXPECT_EQ(terminal.color_calls, 0);
    // A bare angle bracket is enough to search for here, since the terse report prints no
    // bracketed times.
    EXPECT_EQ(terminal.text.find('<'), std::string::npos);
}

// The run of 95 results passes through a full row, a row cut short, a notice, a benchmark line and
// both sections, so a failing write is met at each of these places.
TEST_F(TerseReport, TheFirstWriteErrorEndsTheOperation) {
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent ? "concurrent" : "serial");
        testing::expect_each_write_error_ends_the_operation(
            [&](ConsoleOutput output) { return TerseFormatter(output, 4, concurrent); }, mixed_run);
    }
}

// The colour changes around single characters are part of this, so an error in the middle of a row
// has to stop the run as well.
TEST_F(TerseReport, TheFirstColourErrorEndsTheOperation) {
    testing::expect_each_colour_error_ends_the_operation(
        [](ConsoleOutput output) { return TerseFormatter(output, 4, true); }, mixed_run);
}

}  // namespace
}  // namespace brimlet::harness
