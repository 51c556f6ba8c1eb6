// Checks that end their process on Windows, end to end: as on POSIX systems the check
// runs in a worker process, is reported failed with what happened (as Windows names it)
// and what it had printed, every other check is reported once, the documents are whole
// and the status is 101; with --force-run-in-process as well, but for the checks after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <regex>
#include <sstream>

#include "crash_expectations.hpp"
#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

const Ending endings[] = {
    {"crash_null_pointer", "the check ended the process: exception 0xC0000005 (access violation)", true},
    {"crash_stack_overflow", "the check ended the process: exception 0xC00000FD (stack overflow)", true},
    {"crash_abort", "the check ended the process: signal 22 (SIGABRT)", true},
    {"crash_sigterm", "the check ended the process: signal 15 (SIGTERM)", true},
    {"crash_terminate", "the check ended the process: std::terminate was called", true},
    {"crash_assert_in_noexcept",
     "the check ended the process: std::terminate was called when a fatal stop reached a function that may not "
     "throw (a destructor or a noexcept function)",
     true},
    {"crash_exit", "the check called exit(0)", true},
    {"crash_exit_process", "the check ended the process with exit status 7", false},
    {"crash_underscore_exit", "the check ended the process with exit status 0", false},
    {"crash_own_thread", "the check ended the process: signal 22 (SIGABRT)", true},
};

TEST(WindowsCrash, EachWayOfEndingTheProcessFailsThatCheckAloneInEveryFormat) {
    for (const Ending& ending : endings) {
        // Serial: the console report with the test runner's document beside it;
        // concurrent: the JSON stream and the JUnit document.
        SCOPED_TRACE(ending.check);
        const std::vector<std::string> checks{"--exact", "a_passes", "b_fails", ending.check, "z_passes"};
        const TempFile document;
        const ProgramRun pretty =
            run_program(crash(with(checks, {"--test-threads=1"}), {{"XML_OUTPUT_FILE", document.path()}}));
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(pretty.err, "");
        for (const std::string name : {"a_passes", "z_passes"}) {
            EXPECT_NE(pretty.out.find("test " + name + " ... ok\n"), std::string::npos) << pretty.out;
        }
        expect_console_failure(pretty.out, ending, "2 passed; 2 failed;");
        expect_crash_run(read_junit_document(read_file(document.path())), ending, "2 4");

        for (const std::string format : {"json", "junit"}) {
            SCOPED_TRACE(format);
            const ProgramRun r = run_program(
                crash(with({"-Z", "unstable-options", "--format", format, "--test-threads=4"}, checks)));
            EXPECT_EQ(r.status, 101);
            const ReadBack back = format == "json" ? read_json_stream(r.out) : read_junit_document(r.out);
            expect_crash_run(back, ending, format == "json" ? "2 2" : "2 4");
        }
    }
}

// Several endings among checks running at once: each named, each of the others run
// again where it was cut short and reported once.
TEST(WindowsCrash, SeveralEndingsAmongChecksRunningAtOnce) {
    const ProgramRun r = run_program(crash({"--test-threads=8", "--exact", "a_passes", "b_fails", "crash_abort",
                                            "crash_exit", "crash_null_pointer", "crash_underscore_exit", "z_passes"}));
    EXPECT_EQ(r.status, 101);
    std::map<std::string, int> reported;
    static const std::regex line("^test ([a-z_]+) \\.\\.\\. (ok|FAILED)$");
    std::istringstream lines(r.out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) ++reported[match[1]];
    }
    EXPECT_EQ(reported.size(), 7u) << r.out;
    for (const auto& [name, count] : reported) EXPECT_EQ(count, 1) << name;
    for (const std::string note : {"note: the check ended the process: signal 22 (SIGABRT)\n",
                                   "note: the check called exit(0)\n",
                                   "note: the check ended the process: exception 0xC0000005 (access violation)\n",
                                   "note: the check ended the process with exit status 0\n"}) {
        EXPECT_NE(r.out.find(note), std::string::npos) << note << r.out;
    }
    EXPECT_NE(normalise(r.out).find("test result: FAILED. 2 passed; 5 failed; 0 ignored;"), std::string::npos)
        << r.out;
}

// The worker is the program started again, so a thread that a static initialiser started
// is there for the checks in it too, also in the worker that replaces one a check ended.
TEST(WindowsCrash, AThreadStartedBeforeMainStillServesTheChecks) {
    const ProgramRun r = run_program(crash({"--exact", "crash_abort", "uses_static_thread", "a_passes", "--show-output",
                                            "--test-threads=1"},
                                           {{"CRASH_STATIC_THREAD", "1"}}));
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("test uses_static_thread ... ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("---- uses_static_thread stdout ----\nthe static thread answered\n"), std::string::npos);
    EXPECT_NE(r.out.find("test crash_abort ... FAILED\n"), std::string::npos) << r.out;
}

// A check that leaves std::cout failed does not silence the checks after it, in the
// worker as in one process.
TEST(WindowsCrash, AStreamLeftFailedIsClearedForTheNextCheck) {
    for (const std::string where : {"--color=auto", "--force-run-in-process"}) {
        SCOPED_TRACE(where);
        const ProgramRun r =
            run_program(crash({"-Z", "unstable-options", where, "--test-threads=1", "--show-output", "stream_"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("---- stream_b_prints stdout ----\nprinted after a failed stream\n"), std::string::npos)
            << r.out;
    }
}

// Two checks that abort at once in one process: the first parks in its handler, and
// the second, which the C runtime would give the signal's default action, is caught
// too. Both are reported, and the run ends with 101, not the abort's status.
TEST(WindowsInOneProcess, TwoChecksThatAbortAtOnceAreBothReported) {
    const ProgramRun r = run_program(crash({"-Z", "unstable-options", "--force-run-in-process", "--format", "json",
                                            "--test-threads=4", "--exact", "a_passes", "crash_abort",
                                            "crash_own_thread"}));
    EXPECT_EQ(r.status, 101);
    const ReadBack back = read_json_stream(r.out);
    ASSERT_TRUE(back.ok) << back.error << r.out;
    for (const std::string check : {"crash_abort", "crash_own_thread"}) {
        ASSERT_EQ(back.results.count(check), 1u) << r.out;
        EXPECT_EQ(back.results.find(check)->second.message, "the check ended the process: signal 22 (SIGABRT)");
    }
}

// Ctrl-C in the middle of a run (sent here by a check to its own console, which the run's
// processes share): the checks still running are reported failed and named, the report
// and the documents are closed, and the test runner's file that marks an early end stays.
TEST(WindowsCrash, CtrlCInTheMiddleOfARunClosesTheReport) {
    const std::string stopped = "the run was stopped by signal 2 (SIGINT) while the check ran";
    for (const std::string threads : {"--test-threads=1", "--test-threads=4"}) {
      for (const std::string where : {"--color=auto", "--force-run-in-process"}) {
        SCOPED_TRACE(threads + " " + where);
        const TempFile premature;
        const TempFile document;
        ProgramSpec program = crash({"-Z", "unstable-options", where, "--format", "json", "--exact", "a_passes",
                                     "ctrl_c_to_the_console", threads},
                                    {{"TEST_PREMATURE_EXIT_FILE", premature.path()}, {"XML_OUTPUT_FILE", document.path()}});
        program.own_console = true;
        const ProgramRun r = run_program(program);
        EXPECT_EQ(r.status, 101);
        for (const ReadBack& back : {read_json_stream(r.out), read_junit_document(read_file(document.path()))}) {
            ASSERT_TRUE(back.ok) << back.error << r.out;
            ASSERT_EQ(back.results.count("a_passes"), 1u) << r.out;
            EXPECT_EQ(back.results.find("a_passes")->second.event, "ok");
            ASSERT_EQ(back.results.count("ctrl_c_to_the_console"), 1u) << r.out;
            EXPECT_EQ(back.results.find("ctrl_c_to_the_console")->second.message, stopped);
        }
        EXPECT_EQ(read_json_stream(r.out).summary, "1 1");
        EXPECT_NE(::GetFileAttributesA(premature.path().c_str()), INVALID_FILE_ATTRIBUTES);
      }
    }
}

// With --force-run-in-process every check runs in one process: the check's thread hands
// its ending to the main thread and parks, the check is reported failed with what
// happened and its output in every format, the documents are closed and the status is
// 101, never 0. No check starts after it: serially the one after it is not run (and
// standard error says so), concurrently all four were running already. _exit and
// ExitProcess, which run no code of the process, are caught on their way in.
TEST(WindowsInOneProcess, TheMainThreadReportsTheCheckAndClosesEveryDocument) {
    for (Ending ending : endings) {
        if (ending.check == "crash_underscore_exit" || ending.check == "crash_exit_process") {
            ending.message = ending.check == "crash_exit_process" ? "the check called ExitProcess(7)"
                                                                  : "the check called _exit(0)";
            ending.prints = true;
        }
        SCOPED_TRACE(ending.check);
        const std::vector<std::string> checks{"-Z", "unstable-options", "--force-run-in-process", "--exact",
                                              "a_passes", "b_fails", ending.check, "z_passes"};
        const TempFile document;
        const ProgramRun pretty =
            run_program(crash(with(checks, {"--test-threads=1"}), {{"XML_OUTPUT_FILE", document.path()}}));
        EXPECT_EQ(pretty.status, 101);
        EXPECT_EQ(pretty.err,
                  "error: the check `" + ending.check + "` ended the process; the remaining checks were not run\n");
        EXPECT_NE(pretty.out.find("test a_passes ... ok\n"), std::string::npos) << pretty.out;
        expect_console_failure(pretty.out, ending, "1 passed; 2 failed;");
        // The report file counts the checks it reports; the JUnit document those announced.
        expect_crash_run(read_junit_document(read_file(document.path())), ending, "2 3", false);

        for (const std::string format : {"json", "junit"}) {
            SCOPED_TRACE(format);
            const TempFile concurrent_document;
            const ProgramRun r = run_program(crash(with(checks, {"--format", format, "--test-threads=4"}),
                                                   {{"XML_OUTPUT_FILE", concurrent_document.path()}}));
            EXPECT_EQ(r.status, 101);
            EXPECT_EQ(r.err, "");
            const ReadBack back = format == "json" ? read_json_stream(r.out) : read_junit_document(r.out);
            expect_crash_run(back, ending, format == "json" ? "2 2" : "2 4");
            expect_crash_run(read_junit_document(read_file(concurrent_document.path())), ending, "2 4");
        }
    }
}

}  // namespace
}  // namespace brimlet::e2e
