// The real check program, run as a user runs it: arguments and environment in, the
// exact standard output, standard error and exit status out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

// Starts the scheduler check program as a child process and compares its two output streams, its
// exit status and sometimes its log file with exact expectations. Most tests go through run(),
// which leaves the environment empty unless one is passed, so unstable options stay refused until
// `unlocked` is given. Tests that need a special standard output or another program build a
// ProgramSpec and call run_program directly. Text with times or thread identifiers goes through
// normalise() first; listings, help and errors are compared as they are. A failure, a bad setting
// or an output error is expected to end with status 101.
const std::map<std::string, std::string> unlocked{{"BRIMLET_TEST_UNSTABLE", "1"}};

ProgramRun run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return run_program({"scheduler_tests", std::move(args), std::move(env)});
}

// Has `<time>` where the duration stands, so it can be compared only with normalised output. Three
// tests share it: the serial run, the threaded run after sorting, and the run with a log file,
// which puts a warning in front.
constexpr const char* all_pass_serial =
    "\n"
    "running 3 tests\n"
    "test scheduler_backoff_grows_delay_with_caps ... ok\n"
    "test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health ... ok\n"
    "test sync_status_policy_only_marks_stale_after_12_hours ... ok\n"
    "\n"
    "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n"
    "\n";

TEST(SchedulerTests, SerialRunReportsEachCheckInOrder) {
    // One thread fixes the order of the result lines; with more, they come as the checks finish.
    const ProgramRun r = run({"--test-threads=1"});
    EXPECT_EQ(normalise(r.out), all_pass_serial);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(SchedulerTests, DefaultRunReportsTheSameLinesInCompletionOrder) {
    // Three threads for three checks, so all of them can run at once and finish in any order.
    const ProgramRun r = run({}, {{"BRIMLET_TEST_THREADS", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    // Results come in completion order: compare the lines as a sorted list.
    auto lines_of = [](const std::string& text) {
        // Blank lines are kept as empty strings, so a missing or extra one still makes the lists
        // differ.
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(lines_of(normalise(r.out)), lines_of(all_pass_serial));
    // Sorting throws away positions, so the header is checked on its own: line feed, 15 characters
    // of text, line feed, 17 in all.
    EXPECT_EQ(normalise(r.out).substr(0, 17), "\nrunning 3 tests\n");
}

TEST(SchedulerTests, QuietRunWritesOneCharacterPerCheck) {
    // No thread count is needed: three passing checks give three dots in whatever order they
    // finish.
    const ProgramRun r = run({"-q"});
    EXPECT_EQ(normalise(r.out),
              "\nrunning 3 tests\n...\n"
              "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n\n");
    EXPECT_EQ(r.status, 0);
}

TEST(SchedulerTests, FilteredRunCountsWhatItLeftOut) {
    // The filter matches part of a name. One check contains `stale`, the other two are counted as
    // filtered out, and the header uses the singular `1 test`.
    const ProgramRun r = run({"stale", "--test-threads=1"});
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "test sync_status_policy_only_marks_stale_after_12_hours ... ok\n\n"
              "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in <time>\n\n");
}

TEST(SchedulerTests, HelpIsWrittenToStandardOutput) {
    const ProgramRun r = run({"--help"});
    // Compared without normalising, as the help text contains nothing that changes between runs.
    expect_golden("data/help.txt", r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(SchedulerTests, CommandLineErrorsGoToStandardErrorWithStatus101) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string err;
    };
    // Some cases fix which error wins. --help does not hide an unknown option, so parsing is
    // completed before help is shown. With both --shuffle and --format json refused, the message
    // names the shuffle flag. `-Z foo` needs the unlocked environment, because otherwise -Z itself
    // is refused before its value is looked at.
    const Case cases[] = {
        {{"--frobnicate"}, {}, "error: Unrecognized option: 'frobnicate'\n"},
        {{"--help", "--frobnicate"}, {}, "error: Unrecognized option: 'frobnicate'\n"},
        {{"--list", "--list"}, {}, "error: Option 'list' given more than once\n"},
        {{"--test-threads"}, {}, "error: Argument to option 'test-threads' missing\n"},
        {{"--test-threads=0"}, {}, "error: argument for --test-threads must not be 0\n"},
        {{"--color", "bad"}, {}, "error: argument for --color must be auto, always, or never (was bad)\n"},
        {{"--format", "json"}, {},
         "error: The \"json\" format is only accepted on the nightly compiler with -Z unstable-options\n"},
        {{"-Z", "unstable-options"}, {}, "error: the option `Z` is only accepted on the nightly compiler\n"},
        {{"-Z", "foo"}, unlocked, "error: Unrecognized option to `Z`\n"},
        {{"--shuffle", "--format", "json"}, {},
         "error: The \"shuffle\" flag is only accepted on the nightly compiler with -Z unstable-options\n"},
        {{"--include-ignored", "--ignored"}, {}, "error: the options --include-ignored and --ignored are mutually exclusive\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.args, c.env);
        // The first argument labels the failure, so a new case must have at least one argument.
        // Two of the cases start with --help or --format and similar flags, so the label narrows
        // the search but need not be unique.
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.status, 101) << c.args[0];
    }
}

TEST(SchedulerTests, ListingsInEachForm) {
    const std::string names =
        "scheduler_backoff_grows_delay_with_caps: test\n"
        "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test\n"
        "sync_status_policy_only_marks_stale_after_12_hours: test\n";
    EXPECT_EQ(run({"--list"}).out, names + "\n3 tests, 0 benchmarks\n");
    // The terse form drops the blank line and the count, leaving names only.
    EXPECT_EQ(run({"--list", "--format", "terse"}).out, names);
    // For a listing, junit gives the same text as the default format; only json has a form of its
    // own.
    EXPECT_EQ(run({"--list", "-Z", "unstable-options", "--format", "junit"}, unlocked).out,
              names + "\n3 tests, 0 benchmarks\n");
    // Filters are case-sensitive, so the capital S matches nothing. An empty listing also has no
    // blank line before its count.
    EXPECT_EQ(run({"--list", "Scheduler"}).out, "0 tests, 0 benchmarks\n");
    // A listing is never shuffled.
    EXPECT_EQ(run({"--list", "--shuffle-seed", "5", "-Z", "unstable-options"}, unlocked).out,
              names + "\n3 tests, 0 benchmarks\n");
    const ProgramRun json = run({"--list", "-Z", "unstable-options", "--format", "json"}, unlocked);
    expect_golden("data/list.json", json.out);
    EXPECT_EQ(json.status, 0);
}

TEST(SchedulerTests, ListingWithLogFile) {
    // The temporary file has to stay in scope until its contents have been read back.
    const TempFile log;
    const ProgramRun r = run({"--logfile", log.path(), "--list", "backoff"});
    // The warning ends without a line feed, so the first name follows directly on the same line.
    // The expected text keeps this exactly.
    EXPECT_EQ(r.out, "warning: `--logfile` is deprecatedscheduler_backoff_grows_delay_with_caps: test\n\n"
                     "1 test, 0 benchmarks\n");
    // In a listing the log gets the kind and the name; in a run, as the next test shows, it gets
    // the result and the name.
    EXPECT_EQ(read_file(log.path()), "test scheduler_backoff_grows_delay_with_caps\n");
    EXPECT_EQ(r.status, 0);
}

TEST(SchedulerTests, RunWithLogFileLogsEveryResult) {
    const TempFile log;
    const ProgramRun r = run({"--logfile", log.path(), "--test-threads=1"});
    // The std::string is needed because two C strings cannot be added. The report opens with a
    // line feed, so here the warning gets a line to itself.
    EXPECT_EQ(normalise(r.out), std::string("warning: `--logfile` is deprecated") + all_pass_serial);
    // No normalising is needed, as the log has no times. The order is fixed by the single thread.
    EXPECT_EQ(read_file(log.path()),
              "ok scheduler_backoff_grows_delay_with_caps\n"
              "ok scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\n"
              "ok sync_status_policy_only_marks_stale_after_12_hours\n");
}

TEST(SchedulerTests, OutputErrorsEndWithTheMessageAndStatus101) {
    struct Case {
        std::string what;
        ProgramSpec spec;
        std::string err;
    };
    ProgramSpec full_list{"scheduler_tests", {"--list"}};
    // On Linux, writes to /dev/full fail with ENOSPC, error 28, which gives a full disk without
    // filling one.
    full_list.stdout_path = "/dev/full";
    ProgramSpec full_run{"scheduler_tests"};
    full_run.stdout_path = "/dev/full";
    ProgramSpec closed_list{"scheduler_tests", {"--list"}};
    // Nobody reads the other end of the pipe, so writing gives EPIPE, error 32.
    closed_list.stdout_closed_pipe = true;
    ProgramSpec closed_run{"scheduler_tests", {}};
    closed_run.stdout_closed_pipe = true;
    ProgramSpec bad_log{"scheduler_tests", {"--logfile", "/nonexistent-dir/log.txt", "--list"}};
    // A folder cannot be opened for writing, so this fails with error 21, where the missing folder
    // above gives error 2.
    ProgramSpec dir_log{"scheduler_tests", {"--logfile", "/", "--test-threads=1"}};
    const std::string full = "error: io error when listing tests: storage full: No space left on device (os error 28)\n";
    const std::string pipe = "error: io error when listing tests: broken pipe: Broken pipe (os error 32)\n";
    const Case cases[] = {
        {"listing to a full device", full_list, full},
        {"run to a full device", full_run, full},
        {"listing to a closed pipe", closed_list, pipe},
        {"run to a closed pipe", closed_run, pipe},
        {"log in a missing folder",
         bad_log,
         "error: io error when listing tests: log file `/nonexistent-dir/log.txt`: not found: No such file or "
         "directory (os error 2)\n"},
        {"log that is a folder", dir_log,
         "error: io error when listing tests: log file `/`: is a directory: Is a directory (os error 21)\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_program(c.spec);
        // By default a write to a broken pipe kills a process with SIGPIPE. Signal 0 means the
        // program got the error back from the write and ended by itself, which it must do to print
        // a message.
        EXPECT_EQ(r.signal, 0) << c.what;
        EXPECT_EQ(r.status, 101) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST(SchedulerTests, ListingCutShortByItsReaderEndsWithTheOutputError) {
    ProgramSpec spec{"scheduler_tests", {"--list"}};
    // Ten bytes are exactly `scheduler_`, the start of the first name, after which the reader goes
    // away.
    spec.read_at_most = 10;
    const ProgramRun r = run_program(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "scheduler_");
    // The program may have written everything before the reader left.
    if (r.status != 0) {
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.err, "error: io error when listing tests: broken pipe: Broken pipe (os error 32)\n");
    }
}

TEST(SchedulerTests, FailingAssertionShowsItsMessageAndLocation) {
    // A separate program whose backoff goes past the cap: the assertion sees 40s where 30s is
    // expected. The other two checks still run and pass after the failure.
    const ProgramRun r = run_program({"scheduler_tests_uncapped_backoff", {"--test-threads=1"}});
    EXPECT_EQ(normalise(r.out),
              "\n"
              "running 3 tests\n"
              "test scheduler_backoff_grows_delay_with_caps ... FAILED\n"
              "test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health ... ok\n"
              "test sync_status_policy_only_marks_stale_after_12_hours ... ok\n"
              "\n"
              "failures:\n"
              "\n"
              "---- scheduler_backoff_grows_delay_with_caps stdout ----\n"
              "\n"
              "thread 'scheduler_backoff_grows_delay_with_caps' (<tid>) panicked at "
              "crates/service/tests/scheduler_tests:17:5:\n"
              "assertion `left == right` failed\n"
              "  left: 40s\n"
              " right: 30s\n"
              "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n"
              "\n"
              "\n"
              "failures:\n"
              "    scheduler_backoff_grows_delay_with_caps\n"
              "\n"
              "test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n"
              "\n");
    // The panic message is captured and shown in the report on standard output, so standard error
    // stays empty.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

TEST(SchedulerTests, ShuffledRunNamesItsSeedAndRepeatsItsOrder) {
    const std::vector<std::string> args{"-Z", "unstable-options", "--shuffle-seed", "5", "--test-threads=1"};
    const ProgramRun first = run(args, unlocked);
    // The header is 35 characters long with both line feeds and a one-digit seed; a longer seed
    // would need a longer substring.
    EXPECT_EQ(first.out.substr(0, 35), "\nrunning 3 tests (shuffle seed: 5)\n");
    // Equal normalised output means equal order, since one thread prints the results in the order
    // they run. The order itself is not fixed here.
    EXPECT_EQ(normalise(run(args, unlocked).out), normalise(first.out));
    EXPECT_EQ(first.status, 0);
}

TEST(SchedulerTests, ColoursFollowTheTerminalDescription) {
    const std::vector<std::string> args{"--color", "always", "--test-threads=1", "backoff"};
    // The expected codes are those of the xterm-256color description: `\x1b[32m` for green, then
    // `\x1b(B\x1b[m` to reset. Only the word `ok` is coloured, not the text around it.
    const ProgramRun described = run(args, {{"TERM", "xterm-256color"}});
    EXPECT_EQ(normalise(described.out),
              "\nrunning 1 test\n"
              "test scheduler_backoff_grows_delay_with_caps ... \x1b[32mok\x1b(B\x1b[m\n\n"
              "test result: \x1b[32mok\x1b(B\x1b[m. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
              "finished in <time>\n\n");
    // Without a description the console layer takes over, and there is no console here.
    const ProgramRun plain = run(args);
    EXPECT_EQ(normalise(plain.out),
              "\nrunning 1 test\n"
              "test scheduler_backoff_grows_delay_with_caps ... ok\n\n"
              "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in <time>\n\n");
}

TEST(SchedulerTests, ReportTimeAnnotatesEachResult) {
    const ProgramRun r = run({"-Z", "unstable-options", "--report-time", "--test-threads=1", "stale"}, unlocked);
    // The program prints the time in angle brackets and normalise() puts `<time>` inside them,
    // hence the doubled brackets.
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "test sync_status_policy_only_marks_stale_after_12_hours ... ok <<time>>\n\n"
              "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; finished in <time>\n\n");
}

TEST(SchedulerTests, BadSettingsStopTheProgramBeforeAnyReport) {
    const ProgramRun threads = run({}, {{"BRIMLET_TEST_THREADS", "many"}});
    EXPECT_EQ(threads.out, "");
    // The message is looked for inside the text because the panic header before it carries a
    // thread identifier that changes.
    EXPECT_NE(threads.err.find("\nBRIMLET_TEST_THREADS is `many`, should be a positive integer.\n"), std::string::npos)
        << threads.err;
    // Searching backwards from position 0 tests the beginning only: the error must open with the
    // main thread's panic line.
    EXPECT_EQ(threads.err.rfind("\nthread 'main' (", 0), 0u) << threads.err;
    EXPECT_EQ(threads.status, 101);

    // No shuffle flag is passed, so the seed variable is read and checked even when the command
    // line does not ask for a shuffle.
    const ProgramRun seed = run({"-Z", "unstable-options"}, {{"BRIMLET_TEST_UNSTABLE", ""}, {"BRIMLET_TEST_SHUFFLE_SEED", "x"}});
    EXPECT_NE(seed.err.find("\nBRIMLET_TEST_SHUFFLE_SEED is `x`, should be a number.\n"), std::string::npos) << seed.err;
    EXPECT_EQ(seed.status, 101);
}

}  // namespace
}  // namespace brimlet::e2e
