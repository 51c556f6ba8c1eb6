// Checks that end their process, end to end: whatever way a check ends the process, it
// is reported failed with what happened and what it had printed, every other check is
// reported once, the documents are whole and the status is 101. Beside them the run's
// own hygiene: streams left failed, closed descriptors at start, a FIFO as terminal
// description, SIGTERM in the middle of a run, a report file that is the log file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "test_support/tools.hpp"
#include "crash_expectations.hpp"
#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

using test_support::run_tool;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers report a bad memory access themselves and end the process their own
// way; those endings are seen in the plain builds only.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

const Ending endings[] = {
    {"crash_null_pointer", "the check ended the process: signal 11 (SIGSEGV)", true},
    {"crash_stack_overflow", "the check ended the process: signal 11 (SIGSEGV)", true},
    {"crash_abort", "the check ended the process: signal 6 (SIGABRT)", true},
    {"crash_sigfpe", "the check ended the process: signal 8 (SIGFPE)", true},
    {"crash_sigterm", "the check ended the process: signal 15 (SIGTERM)", true},
    {"crash_terminate", "the check ended the process: std::terminate was called", true},
    {"crash_assert_in_noexcept",
     "the check ended the process: std::terminate was called when a fatal stop reached a function that may not "
     "throw (a destructor or a noexcept function)",
     true},
    {"crash_exit", "the check called exit(0)", true},
    {"crash_quick_exit", "the check called quick_exit(3)", true},
    {"crash_underscore_exit", "the check ended the process with exit status 0", true},
    {"crash_own_thread", "the check ended the process: signal 6 (SIGABRT)", true},
};

// Every value is printed as "x" and its hex, so that an empty one still is a token.
constexpr std::string_view json_reader = R"(
import json, sys
def h(text): return "x" + hexed(text)
results, summary = [], None
for line in open(sys.argv[1], encoding="utf-8"):
    item = json.loads(line)
    if item["type"] == "test" and item["event"] in ("ok", "failed", "ignored"):
        results.append((item["name"], item["event"], item.get("message", ""), item.get("stdout", "")))
    if item["type"] == "suite" and item["event"] in ("ok", "failed"):
        summary = "%d %d" % (item["passed"], item["failed"])
for name, event, message, out in results:
    print(h(name), h(event), h(message), h(out))
print(h("summary"), h(summary or "none"))
)";

constexpr std::string_view xml_reader = R"(
import sys, xml.etree.ElementTree as tree
def h(text): return "x" + hexed(text)
suite = tree.parse(sys.argv[1]).getroot().find("testsuite")
for case in suite.findall("testcase"):
    failure = case.find("failure")
    out = case.find("system-out")
    print(h(case.get("name")), h("failed" if failure is not None else "ok"),
          h(failure.get("message", "") if failure is not None else ""),
          h("".join(out.itertext()) if out is not None else ""))
print(h("summary"), h(suite.get("failures") + " " + suite.get("tests")))
)";

std::optional<ReadBack> read_back(std::string_view script, const std::string& report) {
    const auto read = test_support::read_back_lines(script, report);
    if (!read) return std::nullopt;
    ReadBack back;
    back.ok = read->ok;
    back.error = read->error;
    const auto text = [](const std::string& token) { return test_support::from_hex(token.substr(1)); };
    for (const auto& tokens : read->lines) {
        if (tokens.size() == 2 && text(tokens[0]) == "summary") {
            back.summary = text(tokens[1]);
        } else if (tokens.size() == 4) {
            back.results.emplace(text(tokens[0]), Result{text(tokens[1]), text(tokens[2]), text(tokens[3])});
        }
    }
    return back;
}

TEST(Crash, EachWayOfEndingTheProcessFailsThatCheckAloneInEveryFormat) {
    const bool have_python = run_tool("python3", "", "").has_value();
    if (!have_python) GTEST_SKIP() << "python3 is not installed";
    for (const Ending& ending : endings) {
        if (sanitized && (ending.check == "crash_stack_overflow" || ending.check == "crash_null_pointer")) continue;
        // Serial: the console report with the test runner's document beside it;
        // concurrent: the JSON stream and the JUnit document.
        SCOPED_TRACE(ending.check);
        const std::vector<std::string> checks{"--exact", "a_passes", "b_fails", ending.check, "z_passes"};
        const TempFile document;
        const ProgramRun pretty =
            run_program(crash(with(checks, {"--test-threads=1"}), {{"XML_OUTPUT_FILE", document.path()}}));
        EXPECT_EQ(pretty.signal, 0);
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(pretty.err, "");
        for (const std::string name : {"a_passes", "z_passes"}) {
            EXPECT_NE(pretty.out.find("test " + name + " ... ok\n"), std::string::npos) << pretty.out;
        }
        expect_console_failure(pretty.out, ending, "2 passed; 2 failed;");
        const auto xml_file = read_back(xml_reader, read_file(document.path()));
        ASSERT_TRUE(xml_file);
        expect_crash_run(*xml_file, ending, "2 4");

        for (const std::string format : {"json", "junit"}) {
            SCOPED_TRACE(format);
            const ProgramRun r = run_program(
                crash(with({"-Z", "unstable-options", "--format", format, "--test-threads=4"}, checks)));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 101);
            const auto back = read_back(format == "json" ? json_reader : xml_reader, r.out);
            ASSERT_TRUE(back);
            expect_crash_run(*back, ending, format == "json" ? "2 2" : "2 4");
            // The readers of the Windows tests read the same.
            expect_crash_run(format == "json" ? read_json_stream(r.out) : read_junit_document(r.out), ending,
                             format == "json" ? "2 2" : "2 4");
        }
    }
}

// Everything in one process: the check's thread hands its ending to the main thread and
// parks, the check is reported failed with what happened and its output in every format,
// the documents are closed and the status is 101, never 0. No check starts after it:
// serially the one after it is not run (and standard error says so), concurrently all
// four were running already. quick_exit and _exit are
// the program's own, in front of the C library's.
TEST(Crash, InOneProcessTheMainThreadReportsTheCheckAndClosesEveryDocument) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    for (Ending ending : endings) {
        if (ending.check == "crash_underscore_exit") {
            ending.message = "the check called _exit(0)";
            ending.prints = true;
        }
        if (sanitized && (ending.check == "crash_stack_overflow" || ending.check == "crash_null_pointer")) continue;
        SCOPED_TRACE(ending.check);
        const std::vector<std::string> checks{"-Z", "unstable-options", "--force-run-in-process", "--exact",
                                              "a_passes", "b_fails", ending.check, "z_passes"};
        const TempFile document;
        const ProgramRun pretty =
            run_program(crash(with(checks, {"--test-threads=1"}), {{"XML_OUTPUT_FILE", document.path()}}));
        EXPECT_EQ(pretty.signal, 0);
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(pretty.err,
                  "error: the check `" + ending.check + "` ended the process; the remaining checks were not run\n");
        EXPECT_NE(pretty.out.find("test a_passes ... ok\n"), std::string::npos) << pretty.out;
        expect_console_failure(pretty.out, ending, "1 passed; 2 failed;");
        const auto xml_file = read_back(xml_reader, read_file(document.path()));
        ASSERT_TRUE(xml_file);
        // The report file counts the checks it reports; the JUnit document those announced.
        expect_crash_run(*xml_file, ending, "2 3", false);

        for (const std::string format : {"json", "junit"}) {
            SCOPED_TRACE(format);
            const TempFile concurrent_document;
            const ProgramRun r =
                run_program(crash(with(checks, {"--format", format, "--test-threads=4"}),
                                  {{"XML_OUTPUT_FILE", concurrent_document.path()}}));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 101);
            EXPECT_EQ(r.err, "");
            const auto back = read_back(format == "json" ? json_reader : xml_reader, r.out);
            ASSERT_TRUE(back);
            expect_crash_run(*back, ending, format == "json" ? "2 2" : "2 4");
            const auto file = read_back(xml_reader, read_file(concurrent_document.path()));
            ASSERT_TRUE(file);
            expect_crash_run(*file, ending, "2 4");
        }
    }
}

// A stack overflow in one process: the guard page below the check thread's stack faults,
// and the handlers, on a stack of their own, still hand the ending over. Third in a
// serial run, the check runs on a thread that the second check's thread started ahead.
TEST(Crash, InOneProcessAStackOverflowIsNamedToo) {
    if (sanitized) GTEST_SKIP() << "the sanitizers take the fault themselves";
    const ProgramRun r = run_program(crash({"-Z", "unstable-options", "--force-run-in-process", "--test-threads=1",
                                            "--exact", "a_passes", "b_fails", "crash_stack_overflow", "z_passes"}));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("test a_passes ... ok\ntest b_fails ... FAILED\ntest crash_stack_overflow ... FAILED\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("---- crash_stack_overflow stdout ----\nbefore the end of ends_by_stack_overflow\n"
                         "note: the check ended the process: signal 11 (SIGSEGV)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("z_passes"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "error: the check `crash_stack_overflow` ended the process; the remaining checks were not run\n");
}

// Two checks that end their process while others run beside them: both named, each of
// the others run again where it was cut short and reported once.
TEST(Crash, SeveralEndingsAmongManyChecks) {
    const ProgramRun r = run_program(crash({"--test-threads=8"}));
    EXPECT_EQ(r.status, 101);
    std::map<std::string, int> reported;
    static const std::regex line("^test ([a-z_]+) \\.\\.\\. (ok|FAILED)$");
    std::istringstream lines(r.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) ++reported[match[1]];
    }
    EXPECT_EQ(reported.size(), 20u) << r.out;
    for (const auto& [name, count] : reported) EXPECT_EQ(count, 1) << name;
    EXPECT_NE(normalise(r.out).find("test result: FAILED. 7 passed; 13 failed; 0 ignored;"), std::string::npos)
        << r.out;
}

// A thread started by a static initialiser is there for the checks: the worker is a new
// program start, not a copy that lost the thread.
TEST(Crash, AThreadStartedBeforeMainStillServesTheChecks) {
    const ProgramRun r = run_program(crash({"--exact", "uses_static_thread", "crash_abort", "a_passes", "--show-output"},
                                           {{"CRASH_STATIC_THREAD", "1"}}));
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("test uses_static_thread ... ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("---- uses_static_thread stdout ----\nthe static thread answered\n"), std::string::npos);
    EXPECT_NE(r.out.find("test crash_abort ... FAILED\n"), std::string::npos) << r.out;
}

// A stop that cannot be caught ends the program by the abort, as it demands, and leaves
// the console as it always did (the check's output, then the stop report); but first
// the other checks run and every document is closed: the JSON stream, the JUnit
// document and the report file. The check's output stands on standard output between
// the JSON lines and before the JUnit document's root element, where the stop put it.
TEST(Crash, AStopThatCannotBeCaughtStillClosesEveryDocument) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    const std::string message = "the check ended the process by a stop that cannot be caught: signal 6 (SIGABRT)";
    const std::string formats[] = {"pretty", "terse", "json", "junit"};
    // A stop escaping a thread the check started is caught now (see
    // ThreadsOfACheck.AFailedAssertionInAThreadFailsItsCheckOrTheRun): only a stop raised
    // while another unwinds is left.
    for (const std::string stopping : {"unwinding_stop_aborts"}) {
        for (const std::string& format : formats) {
            for (const std::string threads : {"--test-threads=1", "--test-threads=4"}) {
              // In one process the main thread closes the documents as well (the stopping
              // check is the last one, so every check runs).
              for (const std::string where : {"--color=auto", "--force-run-in-process"}) {
                SCOPED_TRACE(stopping + " " + format + " " + threads + " " + where);
                const TempFile document, premature;
                const ProgramRun r = run_program(ProgramSpec{
                    "fixture_checks",
                    {"-Z", "unstable-options", where, "--format", format, threads, "--exact", "fails_assertion",
                     stopping, "passes_quietly"},
                    {{"BRIMLET_TEST_UNSTABLE", "1"},
                     {"XML_OUTPUT_FILE", document.path()},
                     {"TEST_PREMATURE_EXIT_FILE", premature.path()}}});
                EXPECT_EQ(r.signal, SIGABRT);
                EXPECT_NE((r.out + r.err).find("panicked at harness/tests/e2e/fixture_checks:"), std::string::npos);
                // The run did not end normally: the test runner's file stays.
                struct stat info {};
                EXPECT_EQ(::stat(premature.path().c_str(), &info), 0);

                const auto expect_run = [&](const ReadBack& back, const std::string& summary) {
                    ASSERT_TRUE(back.ok) << back.error << r.out;
                    EXPECT_EQ(back.summary, summary);
                    ASSERT_EQ(back.results.size(), 3u) << r.out;
                    for (const std::string name : {"fails_assertion", "passes_quietly", stopping.c_str()}) {
                        ASSERT_EQ(back.results.count(name), 1u) << name;
                    }
                    EXPECT_EQ(back.results.find("passes_quietly")->second.event, "ok");
                    EXPECT_EQ(back.results.find("fails_assertion")->second.event, "failed");
                    EXPECT_EQ(back.results.find(stopping)->second.event, "failed");
                    EXPECT_EQ(back.results.find(stopping)->second.message, message);
                };
                const auto file = read_back(xml_reader, read_file(document.path()));
                ASSERT_TRUE(file);
                expect_run(*file, "2 3");

                if (format == "json") {
                    std::string lines;
                    std::istringstream out(r.out);
                    for (std::string line; std::getline(out, line);) {
                        if (line.rfind("{", 0) == 0) lines += line + "\n";
                    }
                    const auto back = read_back(json_reader, lines);
                    ASSERT_TRUE(back);
                    expect_run(*back, "1 2");
                } else if (format == "junit") {
                    const std::size_t root = r.out.find("<testsuites>");
                    ASSERT_NE(root, std::string::npos) << r.out;
                    const auto back = read_back(xml_reader, r.out.substr(root));
                    ASSERT_TRUE(back);
                    expect_run(*back, "2 3");
                } else {
                    // Nothing of the report after the stop: no result line of it, no summary.
                    EXPECT_EQ(r.out.find(stopping + " ... FAILED"), std::string::npos) << r.out;
                    EXPECT_EQ(r.out.find("test result:"), std::string::npos) << r.out;
                }
              }
            }
        }
    }
}

TEST(Crash, CallingTheEntryFromACheckStopsThatCheck) {
    const ProgramRun r = run_program(crash({"--exact", "reenters", "a_passes"}));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out.find("\nrunning ", r.out.find("\nrunning ") + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test reenters ... FAILED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run_registered_checks (or run_static_checks) was called from inside a check"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test a_passes ... ok\n"), std::string::npos) << r.out;
}

// printf, puts and fprintf to stderr land in the check's output, in order with the C++
// streams, and never between the lines of the JSON stream.
TEST(Crash, CStdioOutputIsCapturedPerCheck) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    const ProgramRun r = run_program(crash({"-Z", "unstable-options", "--format", "json", "--show-output", "--exact",
                                            "printf_prints", "a_passes", "z_passes"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto back = read_back(json_reader, r.out);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->ok) << back->error << r.out;
    ASSERT_EQ(back->results.count("printf_prints"), 1u) << r.out;
    EXPECT_EQ(back->results.find("printf_prints")->second.output, "printf 1\nputs 2\nstderr 3\ncout 4\n");
}

TEST(Crash, AStreamLeftFailedIsClearedForTheNextCheck) {
    const ProgramRun r = run_program(crash({"--test-threads=1", "--show-output", "stream_"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("---- stream_b_prints stdout ----\nprinted after a failed stream\n"), std::string::npos)
        << r.out;
}

// The report file gives every check its time, the one that ended the process too: from
// its launch until its end was seen, as a run with time limits reports it.
TEST(Crash, TheReportFileTimesTheCheckThatEndedTheProcess) {
    const TempFile document;
    const ProgramRun r = run_program(crash({"--exact", "crash_exit"}, {{"XML_OUTPUT_FILE", document.path()}}));
    EXPECT_EQ(r.status, 101);
    const std::string xml = read_file(document.path());
    const std::string before = "name=\"crash_exit\" time=\"";
    const std::size_t at = xml.find(before);
    ASSERT_NE(at, std::string::npos) << xml;
    EXPECT_NE(xml.substr(at + before.size(), 2), "0\"") << xml;
}

// Started with standard output closed, the program gets /dev/null there: the report
// file it creates is not descriptor 1 and holds the document alone.
TEST(Crash, ClosedStandardOutputAtStartKeepsTheReportFileApart) {
    const TempFile document;
    ProgramSpec program = crash({"--exact", "a_passes"}, {{"XML_OUTPUT_FILE", document.path()}});
    program.stdout_closed = true;
    const ProgramRun r = run_program(program);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string xml = read_file(document.path());
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", 0), 0u) << xml;
    EXPECT_EQ(xml.find("running"), std::string::npos) << xml;
}

TEST(Crash, TheLogFileCannotBeTheReportFile) {
    const TempFile log;
    const std::string directory = log.path().substr(0, log.path().rfind('/'));
    const std::string same = directory + "/./" + log.path().substr(directory.size() + 1);
    const ProgramRun r = run_program(crash({"--logfile", log.path(), "a_passes"}, {{"XML_OUTPUT_FILE", same}}));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, "error: --logfile and XML_OUTPUT_FILE name the same file `" + same + "`\n");
}

// A FIFO where the terminal description should be neither holds the program up nor
// changes its report.
TEST(Crash, AFifoAsTerminalDescriptionIsPassedOver) {
    std::string pattern = ::testing::TempDir() + "brimlet-terminfo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string directory = pattern;
    ASSERT_EQ(::mkdir((directory + "/f").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((directory + "/f/fifo-term").c_str(), 0600), 0);
    for (const std::string color : {"never", "always"}) {
        const ProgramRun r = run_program(
            crash({"--exact", "a_passes", "--color", color}, {{"TERM", "fifo-term"}, {"TERMINFO", directory}}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(normalise(r.out), "\nrunning 1 test\ntest a_passes ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 "
                                    "ignored; 0 measured; 19 filtered out; finished in <time>\n\n");
    }
    std::remove((directory + "/f/fifo-term").c_str());
    ::rmdir((directory + "/f").c_str());
    ::rmdir(directory.c_str());
}

// SIGTERM to a run in the middle: the checks still running are reported failed and
// named, the report and the documents are closed, and the test runner's file that
// marks an early end stays. A run that ends normally removes that file.
TEST(Crash, SigtermInTheMiddleOfARunClosesTheReport) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    const std::string stopped = "the run was stopped by signal 15 (SIGTERM) while the check ran";
    for (const std::string threads : {"--test-threads=1", "--test-threads=4"}) {
      for (const std::string where : {"--color=auto", "--force-run-in-process"}) {
        SCOPED_TRACE(threads + " " + where);
        const TempFile premature;
        ProgramSpec program = crash({"-Z", "unstable-options", where, "--format", "json", "--exact", "a_passes",
                                  "slow_check", threads},
                                 {{"CRASH_SLOW_MS", "60000"}, {"TEST_PREMATURE_EXIT_FILE", premature.path()}});
        program.terminate_when = "\"name\": \"a_passes\", \"event\": \"ok\"";
        const ProgramRun r = run_program(program);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 101);
        const auto back = read_back(json_reader, r.out);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->ok) << back->error << r.out;
        EXPECT_EQ(back->summary, "1 1");
        ASSERT_EQ(back->results.count("slow_check"), 1u) << r.out;
        EXPECT_EQ(back->results.find("slow_check")->second.message, stopped);
        struct stat info {};
        EXPECT_EQ(::stat(premature.path().c_str(), &info), 0);
      }
    }
    const TempFile premature;
    const ProgramRun normal = run_program(crash({"--exact", "a_passes"}, {{"TEST_PREMATURE_EXIT_FILE", premature.path()}}));
    EXPECT_EQ(normal.status, 0);
    struct stat info {};
    EXPECT_NE(::stat(premature.path().c_str(), &info), 0);
}

// ---- Threads a check starts with std::thread or pthread_create ----------------------

ProgramSpec threads_of_checks(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return unstable_run("thread_checks", std::move(args), std::move(env));
}

// What the thread printed (std::cout, printf) and its failed expectation, in order with
// the check's own lines.
std::string thread_output_of(const std::string& check) {
    return "check before\nfrom the thread\nprintf from the thread 2\n\nexpectation failed at "
           "harness/tests/e2e/thread_checks.cpp:27:5:\nassertion `left == right` failed\n  left: 2\n right: 3\n"
           "check after\n\nthread '" + check + "' (<tid>) panicked at harness/tests/e2e/thread_checks.cpp:";
}

// The threads' output is the check's: in its failure section and its JSON event, never
// between the report's lines, and its failed expectation fails the check.
TEST(ThreadsOfACheck, PrintAndFailForTheirCheck) {
    const bool have_python = run_tool("python3", "", "").has_value();
    const std::vector<std::string> checks{"--exact", "a_passes", "thread_prints_and_fails", "pthread_prints_and_fails",
                                          "z_passes"};
    for (const std::string threads : {"--test-threads=1", "--test-threads=4"}) {
        SCOPED_TRACE(threads);
        const ProgramRun pretty = run_program(threads_of_checks(with(checks, {threads})));
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(pretty.err, "");
        const std::string out = normalise(pretty.out);
        for (const std::string check : {"thread_prints_and_fails", "pthread_prints_and_fails"}) {
            EXPECT_NE(out.find("test " + check + " ... FAILED\n"), std::string::npos) << out;
            const std::size_t at = out.find("---- " + check + " stdout ----\n" + thread_output_of(check));
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_EQ(out.find(":15:\n1 expectation failed\n", at), out.find(":15:", at)) << out;
        }
        EXPECT_NE(out.find("test result: FAILED. 2 passed; 2 failed; 0 ignored;"), std::string::npos) << out;

        if (!have_python) continue;
        const ProgramRun json =
            run_program(threads_of_checks(with({"-Z", "unstable-options", "--format", "json", threads}, checks)));
        EXPECT_EQ(json.status, 101);
        EXPECT_EQ(json.err, "");
        const auto back = read_back(json_reader, json.out);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->ok) << back->error << json.out;
        EXPECT_EQ(back->summary, "2 2");
        ASSERT_EQ(back->results.size(), 4u) << json.out;
        for (const std::string check : {"thread_prints_and_fails", "pthread_prints_and_fails"}) {
            ASSERT_EQ(back->results.count(check), 1u) << json.out;
            const Result& result = back->results.find(check)->second;
            EXPECT_EQ(result.event, "failed");
            EXPECT_EQ(normalise(result.output).rfind(thread_output_of(check), 0), 0u) << result.output;
        }
    }
}

// A thread that outlives its check prints after that check's output was taken: its lines
// go to standard error, whole, and the report on standard output stays as it was.
// A child process a check forks ends with the status it gives to exit or _exit, in a
// worker and in one process, and the check passes.
TEST(ThreadsOfACheck, AProcessTheCheckForksEndsAsItAsks) {
    // The leak checker, run by the child's exit, counts what the parent's other threads
    // hold as lost and changes the child's status.
    if (sanitized) GTEST_SKIP() << "the leak checker ends the forked child with a status of its own";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"-Z", "unstable-options", "--force-run-in-process"}}) {
        const ProgramRun r = run_program(threads_of_checks(with(mode, {"--exact", "forked_children_exit"})));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("test forked_children_exit ... ok\n"), std::string::npos) << r.out;
    }
}

// A thread left behind by a check that has been reported ends the process while the next
// check runs: the report keeps both results, the next check is not blamed (in a worker it
// runs again), the thread's check is named on standard error and the run fails.
TEST(ThreadsOfACheck, AThreadLeftBehindThatEndsTheProcessFailsTheRun) {
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"-Z", "unstable-options", "--force-run-in-process"}}) {
        const ProgramRun r = run_program(threads_of_checks(with(mode, {"--test-threads=1", "late_end_"})));
        EXPECT_EQ(r.status, 101) << r.out << r.err;
        EXPECT_EQ(r.err, "error: after the run had finished with the check `late_end_a_starts_a_thread`, the check "
                         "ended the process: signal 6 (SIGABRT)\n");
        EXPECT_EQ(normalise(r.out), "\nrunning 2 tests\ntest late_end_a_starts_a_thread ... ok\n"
                                    "test late_end_b_runs_meanwhile ... ok\n\ntest result: ok. 2 passed; 0 "
                                    "failed; 0 ignored; 0 measured; 19 filtered out; finished in <time>\n\n");
    }
}

TEST(ThreadsOfACheck, AThreadLeftBehindPrintsToStandardError) {
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, std::vector<std::string>{"-Z", "unstable-options", "--format", "json"}}) {
        const ProgramRun r = run_program(threads_of_checks(with(format, {"--test-threads=1", "left_behind_"})));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "printed after its check\nprintf after its check\n");
        EXPECT_EQ(r.out.find("after its check"), std::string::npos) << r.out;
        if (format.empty()) {
            EXPECT_EQ(normalise(r.out), "\nrunning 2 tests\ntest left_behind_a_starts_a_thread ... ok\n"
                                        "test left_behind_b_waits_for_it ... ok\n\ntest result: ok. 2 passed; 0 "
                                        "failed; 0 ignored; 0 measured; 19 filtered out; finished in <time>\n\n");
        }
    }
}

// A thread of the check that ends the process names the check, with the check's output,
// serial or beside others: the others are still reported once and the documents closed.
// (A fatal stop escaping such a thread does not end the process any more: see
// AFailedAssertionInAThreadFailsItsCheckOrTheRun.)
TEST(ThreadsOfACheck, AThreadThatEndsTheProcessNamesItsCheck) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        std::string check;
        std::string message;
    };
    const Case cases[] = {
        {"thread_segfaults", "the check ended the process: signal 11 (SIGSEGV)"},
        {"thread_aborts", "the check ended the process: signal 6 (SIGABRT)"},
    };
    for (const Case& ending : cases) {
        if (sanitized && ending.check == "thread_segfaults") continue;
        for (const std::string threads : {"--test-threads=1", "--test-threads=4"}) {
            SCOPED_TRACE(ending.check + " " + threads);
            const TempFile document;
            const ProgramRun r = run_program(threads_of_checks(
                {"-Z", "unstable-options", "--format", "json", threads, "--exact", "a_passes", "b_fails", ending.check,
                 "z_passes"},
                {{"XML_OUTPUT_FILE", document.path()}}));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 101);
            const auto json = read_back(json_reader, r.out);
            const auto xml = read_back(xml_reader, read_file(document.path()));
            ASSERT_TRUE(json && xml);
            for (const ReadBack* back : {&*json, &*xml}) {
                ASSERT_TRUE(back->ok) << back->error << r.out;
                ASSERT_EQ(back->results.size(), 4u) << r.out;
                for (const std::string name : {"a_passes", "b_fails", "z_passes", ending.check.c_str()}) {
                    ASSERT_EQ(back->results.count(name), 1u) << name << r.out;
                }
                EXPECT_EQ(back->results.find("a_passes")->second.event, "ok");
                EXPECT_EQ(back->results.find("b_fails")->second.event, "failed");
                const Result& ended = back->results.find(ending.check)->second;
                EXPECT_EQ(ended.event, "failed");
                EXPECT_EQ(ended.message, ending.message);
            }
            EXPECT_EQ(json->results.find(ending.check)->second.output, "before the end of " + ending.check + "\n");
        }
    }
}

// ---- Threads of a check that end by a fatal stop ------------------------------------

// The hint goes with whichever stop of the process came first.
constexpr std::string_view backtrace_hint =
    "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";

std::string without_hint(std::string text) {
    for (std::size_t at; (at = text.find(backtrace_hint)) != std::string::npos;) text.erase(at, backtrace_hint.size());
    return text;
}

// How many times `needle` stands in `text`.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// A failed assertion in a thread the check started, with std::thread, pthread_create or
// spawn_captured. While the check runs (it joins the thread), the thread ends, its stop
// report stays in the check's output, the check goes on and is reported failed with the
// stop's message, and the run goes on: every other check is reported once, the summary
// and the documents are whole. After the check was reported passed (the next check, in a
// serial run, lets the thread go and waits for its end), the stop's report and a line
// naming the check are on standard error, and the run fails whatever its report says.
// In a worker and in one process, in the console report and the JSON stream, each with
// the test runner's document beside it.
TEST(ThreadsOfACheck, AFailedAssertionInAThreadFailsItsCheckOrTheRun) {
    if (run_tool("python3", "", "") == std::nullopt) GTEST_SKIP() << "python3 is not installed";
    const std::string assertion = "assertion `left == right` failed\n  left: 2\n right: 3";
    const std::string stop_report =
        "\nthread '<unnamed>' (<tid>) panicked at harness/tests/e2e/thread_stop_checks.cpp:21:29:\n" + assertion + "\n";
    const std::string message = "a thread of the check stopped: " + assertion;
    struct Case {
        std::string start;  // how the check starts its thread
        bool late;          // the thread stops after its check was reported
    };
    const Case cases[] = {{"std_thread", false},     {"pthread_create", false}, {"spawn_captured", false},
                          {"std_thread", true},      {"pthread_create", true},  {"spawn_captured", true}};
    for (const Case& c : cases) {
        const std::string stopping = c.late ? "stop_late_" + c.start + "_a_passes" : "stop_joined_" + c.start;
        // Without a failure of its own beside the late stop, which alone fails the run.
        const std::string other = c.late ? "stop_late_" + c.start + "_b_lets_it_go" : "b_fails";
        const std::vector<std::string> names{"a_passes", other, stopping, "z_passes"};
        const std::vector<std::string> serial{"--test-threads=1"}, both{"--test-threads=1", "--test-threads=4"};
        for (const std::string where : {"--color=auto", "--force-run-in-process"}) {
            for (const std::string& threads : c.late ? serial : both) {
                for (const std::string format : {"pretty", "json"}) {
                    SCOPED_TRACE(stopping + " " + where + " " + threads + " " + format);
                    const test_support::ScratchDirectory scratch;
                    const std::string document = (scratch.path() / "report.xml").string();
                    const ProgramRun r = run_program(threads_of_checks(
                        with({"-Z", "unstable-options", where, threads, "--format", format, "--exact"}, names),
                        {{"XML_OUTPUT_FILE", document}}));
                    EXPECT_EQ(r.signal, 0);
                    EXPECT_EQ(r.status, 101) << r.out << r.err;
                    // The late stop is the process's first: its report has the hint.
                    EXPECT_EQ(normalise(r.err),
                              c.late ? stop_report + std::string(backtrace_hint) +
                                           "error: after the run had finished with the check `" + stopping + "`, " +
                                           message + "\n"
                                     : "");
                    const std::string output =
                        "before the thread stops\n" + stop_report + "after the thread stopped\n";

                    if (format == "pretty") {
                        const std::string out = without_hint(normalise(r.out));
                        for (const std::string& name : names) {
                            const bool failed = !c.late && (name == stopping || name == "b_fails");
                            EXPECT_EQ(count_of(out, "test " + name + " ... "), 1u) << name << out;
                            EXPECT_NE(out.find("test " + name + " ... " + (failed ? "FAILED" : "ok") + "\n"),
                                      std::string::npos)
                                << name << out;
                        }
                        if (c.late) {
                            EXPECT_NE(out.find("\ntest result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; "),
                                      std::string::npos)
                                << out;
                        } else {
                            EXPECT_NE(out.find("---- " + stopping + " stdout ----\n" + output + "note: " + message +
                                               "\n"),
                                      std::string::npos)
                                << out;
                            EXPECT_NE(out.find("\ntest result: FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; "),
                                      std::string::npos)
                                << out;
                        }
                    } else {
                        const auto json = read_back(json_reader, r.out);
                        ASSERT_TRUE(json);
                        ASSERT_TRUE(json->ok) << json->error << r.out;
                        EXPECT_EQ(json->summary, c.late ? "4 0" : "2 2");
                        ASSERT_EQ(json->results.size(), 4u) << r.out;
                        for (const std::string& name : names) ASSERT_EQ(json->results.count(name), 1u) << name;
                        const Result& result = json->results.find(stopping)->second;
                        if (c.late) {
                            EXPECT_EQ(result.event, "ok");
                        } else {
                            EXPECT_EQ(result.event, "failed");
                            EXPECT_EQ(result.message, message);
                            EXPECT_EQ(without_hint(normalise(result.output)), output);
                        }
                    }

                    const auto xml = read_back(xml_reader, read_file(document));
                    ASSERT_TRUE(xml);
                    ASSERT_TRUE(xml->ok) << xml->error;
                    EXPECT_EQ(xml->summary, c.late ? "0 4" : "2 4");
                    ASSERT_EQ(xml->results.size(), 4u);
                    for (const std::string& name : names) ASSERT_EQ(xml->results.count(name), 1u) << name;
                    const Result& result = xml->results.find(stopping)->second;
                    if (c.late) {
                        EXPECT_EQ(result.event, "ok");
                    } else {
                        // The document's message attribute holds the message's first line.
                        EXPECT_EQ(result.event, "failed");
                        EXPECT_EQ(result.message, "a thread of the check stopped: assertion `left == right` failed");
                        EXPECT_EQ(without_hint(normalise(result.output)), output);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace brimlet::e2e
