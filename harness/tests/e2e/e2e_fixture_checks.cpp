// The harness end to end, through a check program of its own whose checks fail in every
// way, print, start threads, wait on each other and run slowly.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

// Only the program name, arguments and environment are filled in. The spec's other members, such
// as those that redirect or cut off standard output, keep their defaults.
ProgramRun fixture(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return run_program({"fixture_checks", std::move(args), std::move(env)});
}

// Overlapping matches count, because each search resumes one character after the last hit: "aa" in
// "aaa" is found at 0 and 1, giving 2. An empty piece matches at every position and gives the
// text's size plus one.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The checks with a fixed outcome, run one after another: every kind of failure and
// its section, ignored checks with and without a reason, captured output of the check
// and of the threads it starts, and the backtrace hint on the first stop only.
TEST(FixtureChecks, SerialReportOfEveryOutcome) {
    // One thread fixes the order, which the golden comparison needs. The rendezvous checks need a
    // partner running beside them, and the unwinding and stops_in checks abort the process, which
    // would cut the report short.
    const ProgramRun r = fixture({"--test-threads=1", "--skip", "rendezvous", "--skip", "slow", "--skip", "bench", "--skip", "unwinding", "--skip", "stops_in"});
    // Thread ids and run times differ from run to run. normalise puts <tid> and <time> in their
    // place, so the rest can be compared exactly.
    expect_golden("data/serial_report.txt", normalise(r.out));
    // What a check writes to standard error is captured too and shown in the report on standard
    // output, so nothing may arrive here.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(count_of(r.out, "note: run with `BRIMLET_BACKTRACE=1`"), 1u);
}

TEST(FixtureChecks, TerseReportOfEveryOutcome) {
    // The selection and thread count match the serial report above, so -q is the only difference
    // between the two runs.
    const ProgramRun r = fixture({"-q", "--test-threads=1", "--skip", "rendezvous", "--skip", "slow", "--skip", "bench", "--skip", "unwinding", "--skip", "stops_in"});
    expect_golden("data/terse_report.txt", normalise(r.out));
    EXPECT_EQ(r.status, 101);
}

TEST(FixtureChecks, ChecksRunAtTheSameTime) {
    // Each rendezvous check waits for the other: they pass only when both run at once.
    const ProgramRun r = fixture({"rendezvous"}, {{"BRIMLET_TEST_THREADS", "2"}});
    EXPECT_EQ(r.status, 0) << r.out;
    // Status 0 alone does not tell how many checks ran; the count shows that the filter selected
    // both and both passed.
    EXPECT_EQ(count_of(r.out, " ... ok\n"), 2u);
}

TEST(FixtureChecks, IgnoredChecksNeverRun) {
    // Both ignored checks abort the process if they ever run.
    const ProgramRun r = fixture({"ignored"}, {{"BRIMLET_TEST_THREADS", "4"}});
    // An abort would show here as SIGABRT, as it does in the tests of fatal stops below.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("test ignored_plain ... ignored\n"), std::string::npos);
    EXPECT_NE(r.out.find("test ignored_with_reason ... ignored, needs a network\n"), std::string::npos);
}

TEST(FixtureChecks, ShowOutputListsPassedChecksWithTheirOutput) {
    const ProgramRun r = fixture({"--show-output", "--test-threads=1", "passes_quietly", "prints_and_passes"});
    // passes_quietly printed nothing, so it has no output block but is still in the list of names.
    // The 2 selected and 17 filtered out make 19 checks in the fixture program; adding one there
    // changes this count and those in the summaries below.
    EXPECT_EQ(normalise(r.out),
              "\nrunning 2 tests\n"
              "test passes_quietly ... ok\n"
              "test prints_and_passes ... ok\n"
              "\nsuccesses:\n\n"
              "---- prints_and_passes stdout ----\n"
              "a line on stdout\na line on stderr\nprinted without a line feed\n"
              "\nsuccesses:\n"
              "    passes_quietly\n"
              "    prints_and_passes\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 17 filtered out; finished in <time>\n\n");
}

TEST(FixtureChecks, WithoutCaptureOutputGoesStraightToTheStreams) {
    for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--no-capture", "prints_and_passes"}, {}},
             {{"--nocapture", "prints_and_passes"}, {}},
             {{"prints_and_passes"}, {{"BRIMLET_TEST_NOCAPTURE", ""}}},
         }) {
        const ProgramRun r = fixture(args, env);
        EXPECT_NE(r.out.find("a line on stdout\n"), std::string::npos) << r.out;
        // Searched without a line feed, since the check writes none and whatever follows comes
        // from the report.
        EXPECT_NE(r.out.find("printed without a line feed"), std::string::npos) << r.out;
        // The whole stream is compared: the report itself goes to standard output, so only the
        // check's own line may be here.
        EXPECT_EQ(r.err, "a line on stderr\n");
        EXPECT_EQ(r.status, 0);
    }
    // "0" leaves capture on.
    const ProgramRun captured = fixture({"prints_and_passes"}, {{"BRIMLET_TEST_NOCAPTURE", "0"}});
    // A passed check's captured output is shown only on request, so its absence from both streams
    // proves that capture was on.
    EXPECT_EQ(captured.out.find("a line on stdout"), std::string::npos);
    EXPECT_EQ(captured.err, "");
}

TEST(FixtureChecks, StopWithoutCaptureGoesToStandardError) {
    const ProgramRun r = fixture({"--no-capture", "fails_assertion"});
    // The search stops before the thread id, and the next one before the source position, because
    // both can change without the behaviour changing.
    EXPECT_NE(r.err.find("thread 'fails_assertion' ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("panicked at harness/tests/e2e/fixture_checks:"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 101);
}

TEST(FixtureChecks, FailFastStopsAfterTheFirstFailure) {
    // With two threads slow_check can run beside the failing check, and its 3000 ms keep it from
    // finishing before the failure is reported.
    const ProgramRun r = fixture({"-Z", "unstable-options", "--fail-fast", "fails_assertion", "slow_check"},
                                 {{"BRIMLET_TEST_UNSTABLE", "1"}, {"BRIMLET_TEST_THREADS", "2"},
                                  {"FIXTURE_SLOW_MS", "3000"}});
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("test fails_assertion ... FAILED\n"), std::string::npos) << r.out;
    // This text also begins the notice for a slow check, so neither a result nor a notice may
    // appear.
    EXPECT_EQ(r.out.find("test slow_check"), std::string::npos) << r.out;
    // 1 failed and 17 filtered out make 18 of the 19 checks: slow_check was selected but enters no
    // count.
    EXPECT_NE(normalise(r.out).find("test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 17 filtered out;"),
              std::string::npos)
        << r.out;
}

TEST(FixtureChecks, SlowCheckGetsExactlyOneNoticeWhenChecksRunAtOnce) {
    // The check runs for 400 ms against a notice limit of 50 ms, eight times over, so a notice
    // that repeated would be counted more than once. The notice's wording says 60 seconds whatever
    // the limit is.
    const std::map<std::string, std::string> env{
        {"FIXTURE_NOTICE_MS", "50"}, {"FIXTURE_SLOW_MS", "400"}, {"BRIMLET_TEST_THREADS", "2"}};
    const ProgramRun concurrent = fixture({"slow_check", "passes_quietly"}, env);
    EXPECT_EQ(count_of(concurrent.out, "test slow_check has been running for over 60 seconds\n"), 1u) << concurrent.out;
    EXPECT_EQ(concurrent.status, 0);
    // The environment still asks for two threads, so the option has to win over it. A serial run
    // gives no notice, however long the check takes.
    const ProgramRun serial = fixture({"slow_check", "--test-threads=1"}, env);
    EXPECT_EQ(count_of(serial.out, "has been running"), 0u) << serial.out;
}

TEST(FixtureChecks, BenchmarksRunMeasuredOrOnceAsChecks) {
    const ProgramRun measured = fixture({"--bench", "bench_"});
    // The figures depend on the machine, so only their shape is matched: digits with commas, two
    // decimals, and a throughput that may be left out.
    static const std::regex bench_line(
        "test bench_sum_of_squares \\.\\.\\. bench: +[0-9,]+\\.[0-9]{2} ns/iter \\(\\+/- [0-9,]+\\.[0-9]{2}\\)"
        "( = [0-9]+ MB/s)?\n");
    EXPECT_TRUE(std::regex_search(measured.out, bench_line)) << measured.out;
    EXPECT_NE(normalise(measured.out).find("test result: ok. 0 passed; 0 failed; 0 ignored; 1 measured; 18 filtered out;"),
              std::string::npos)
        << measured.out;
    EXPECT_EQ(measured.status, 0);

    // Without --bench the benchmark is reported like a plain check, with ok in place of a
    // measurement.
    const ProgramRun as_check = fixture({"bench_", "--test-threads=1"});
    EXPECT_NE(as_check.out.find("test bench_sum_of_squares ... ok\n"), std::string::npos) << as_check.out;

    // --bench alone reports the plain checks as ignored without running them.
    const ProgramRun only_bench = fixture({"--bench", "passes_quietly"});
    EXPECT_NE(only_bench.out.find("test passes_quietly ... ignored\n"), std::string::npos) << only_bench.out;
}

TEST(FixtureChecks, StopThatCannotBeCaughtShowsTheCapturedOutputFirst) {
    const ProgramRun r = fixture({"unwinding_stop_aborts", "--exact"});
    EXPECT_EQ(r.signal, SIGABRT);
    // The check's captured output (its first stop report included) reaches standard
    // output; the report of the stop that ends the process follows on standard error.
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "captured before the stops\n"
              "\nthread 'unwinding_stop_aborts' (<tid>) panicked at harness/tests/e2e/fixture_checks:105:5:\n"
              "the first stop\n"
              "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n");
    // The backtrace hint is missing here because the first stop already showed it, and it appears
    // once per process. The numbers after the file name are positions in the fixture's source, so
    // moving code there changes these texts.
    EXPECT_EQ(normalise(r.err),
              "\nthread 'unwinding_stop_aborts' (<tid>) panicked at harness/tests/e2e/fixture_checks:99:45:\n"
              "a second stop while the first unwinds\n");
}

// A stop in a thread the check started ends that thread, and the check fails with the
// stop's message once it returns; its report stays in the check's output.
TEST(FixtureChecks, StopInAThreadTheCheckStartedFailsTheCheck) {
    const ProgramRun r = fixture({"stops_in_spawned_thread"});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "test stops_in_spawned_thread ... FAILED\n"
              "\nfailures:\n\n"
              "---- stops_in_spawned_thread stdout ----\n"
              "before the helper stops\n"
              "\nthread '<unnamed>' (<tid>) panicked at harness/tests/e2e/fixture_checks:77:34:\n"
              "the helper thread stopped\n"
              "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n"
              "note: a thread of the check stopped: the helper thread stopped\n"
              "\nfailures:\n    stops_in_spawned_thread\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 18 filtered out; "
              "finished in <time>\n\n");
}

}  // namespace
}  // namespace brimlet::e2e
