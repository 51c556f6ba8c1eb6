// The faults of the POSIX end-to-end cases as Windows reports them: output errors carry
// the system's own error number and message, and a process that aborts ends with exit
// status 3, the C runtime's abort status, with no signal.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "crash_expectations.hpp"
#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

// What FormatMessage says for `code`, as the program under test must quote it.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

// `file` names the file the error concerns, as the program does for all but standard output.
std::string listing_error(const std::string& kind, DWORD code, const std::string& file = {}) {
    return "error: io error when listing tests: " + file + kind + ": " + system_message(code) + " (os error " +
           std::to_string(code) + ")\n";
}

TEST(WindowsFaults, OutputErrorsCarryTheSystemsMessageAndNumber) {
    struct Case {
        std::string what;
        ProgramSpec spec;
        std::string err;
    };
    ProgramSpec closed_list{"scheduler_tests", {"--list"}};
    closed_list.stdout_closed_pipe = true;
    ProgramSpec closed_run{"scheduler_tests", {}};
    closed_run.stdout_closed_pipe = true;
    const TempFile file;
    const std::string missing_folder = file.path() + ".missing\\log.txt";
    const Case cases[] = {
        {"listing to a closed pipe", closed_list, listing_error("broken pipe", ERROR_NO_DATA)},
        {"run to a closed pipe", closed_run, listing_error("broken pipe", ERROR_NO_DATA)},
        {"log in a missing folder", {"scheduler_tests", {"--logfile", missing_folder, "--list"}},
         listing_error("not found", ERROR_PATH_NOT_FOUND, "log file `" + missing_folder + "`: ")},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_program(c.spec);
        EXPECT_EQ(r.status, 101) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// The arguments reach the program as UTF-8 whatever the system's code page: the message
// quotes the option byte for byte.
TEST(WindowsArguments, ComeFromTheWideCommandLineAsUtf8) {
    const ProgramRun r = run_program({"scheduler_tests", {"--fr\xc3\xb6" "bn\xe2\x82\xac", "stale"}});
    EXPECT_EQ(r.err, "error: Unrecognized option: 'fr\xc3\xb6" "bn\xe2\x82\xac'\n");
    EXPECT_EQ(r.status, 101);
}

// Settings come from the wide environment as UTF-8 too: the message quotes the value.
TEST(WindowsEnvironment, SettingsAreReadAsUtf8) {
    const ProgramRun r = run_program({"scheduler_tests", {}, {{"BRIMLET_TEST_THREADS", "f\xc3\xbc" "nf \xe2\x82\xac"}}});
    EXPECT_NE(r.err.find("\nBRIMLET_TEST_THREADS is `f\xc3\xbc" "nf \xe2\x82\xac`, should be a positive integer.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 101);
}

TEST(WindowsFaults, StopThatCannotBeCaughtShowsTheCapturedOutputAndAborts) {
    const ProgramRun r = run_program({"fixture_checks", {"unwinding_stop_aborts", "--exact"}});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "captured before the stops\n"
              "\nthread 'unwinding_stop_aborts' (<tid>) panicked at harness/tests/e2e/fixture_checks:105:5:\n"
              "the first stop\n"
              "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n");
    EXPECT_EQ(normalise(r.err),
              "\nthread 'unwinding_stop_aborts' (<tid>) panicked at harness/tests/e2e/fixture_checks:99:45:\n"
              "a second stop while the first unwinds\n");
}

// A plain std::thread or pthread_create thread works for the check that started it, as on
// POSIX systems: what it prints through the C++ streams and C's printf is in the check's
// section, in order with the check's lines, and its failed expectation fails the check.
TEST(WindowsThreadsOfACheck, PrintAndFailForTheirCheck) {
    const ProgramRun r = run_program({"thread_checks",
                                      {"--test-threads=1", "--exact", "a_passes", "thread_prints_and_fails",
                                       "pthread_prints_and_fails"}});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, "");
    for (const std::string check : {"thread_prints_and_fails", "pthread_prints_and_fails"}) {
        EXPECT_NE(r.out.find("test " + check + " ... FAILED\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("---- " + check + " stdout ----\ncheck before\nfrom the thread\nprintf from the thread "
                             "2\n\nexpectation failed at "
                             "harness/tests/e2e/thread_checks.cpp:27:5:\nassertion `left == right` failed\n  left: 2\n"
                             " right: 3\ncheck after\n\nthread '" + check + "' ("),
                  std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 2 failed; 0 ignored;"), std::string::npos) << r.out;
}

// A failed assertion in a thread a check started with std::thread, pthread_create or
// spawn_captured, as on POSIX systems: while the check runs it fails the check with the
// stop's message and its report in the check's output, and the run goes on; after the
// check was reported (the next check lets the thread go) it is named on standard error
// and fails the run. In a worker and in one process.
TEST(WindowsThreadsOfACheck, AFailedAssertionInAThreadFailsItsCheckOrTheRun) {
    const std::string hint = "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";
    const std::string assertion = "assertion `left == right` failed\n  left: 2\n right: 3";
    const std::string report =
        "\nthread '<unnamed>' (<tid>) panicked at harness/tests/e2e/thread_stop_checks.cpp:21:29:\n" + assertion + "\n";
    const std::string starts[] = {"pthread_create", "spawn_captured", "std_thread"};
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{}, std::vector<std::string>{"--force-run-in-process"}}) {
        SCOPED_TRACE(where.empty() ? "worker" : "one process");
        const std::vector<std::string> json{"-Z", "unstable-options", "--format", "json", "--test-threads=1"};
        std::vector<std::string> joined{"--exact", "a_passes"}, late{"--exact", "a_passes"};
        for (const std::string& start : starts) {
            joined.push_back("stop_joined_" + start);
            late.push_back("stop_late_" + start + "_a_passes");
            late.push_back("stop_late_" + start + "_b_lets_it_go");
        }

        const ProgramRun r = run_program(unstable_run("thread_checks", with(with(json, where), joined)));
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.err, "");
        const ReadBack back = read_json_stream(r.out);
        ASSERT_TRUE(back.ok) << back.error << r.out;
        EXPECT_EQ(back.summary, "1 3");
        for (const std::string& start : starts) {
            ASSERT_EQ(back.results.count("stop_joined_" + start), 1u) << r.out;
            const Result& result = back.results.find("stop_joined_" + start)->second;
            EXPECT_EQ(result.event, "failed");
            EXPECT_EQ(result.message, "a thread of the check stopped: " + assertion);
            // Only the first stop of the process has the hint.
            EXPECT_EQ(normalise(result.output), "before the thread stops\n" + report +
                                                    (start == starts[0] ? hint : "") + "after the thread stopped\n");
        }

        const ProgramRun after = run_program(unstable_run("thread_checks", with(with(json, where), late)));
        EXPECT_EQ(after.status, 101);
        std::string err;
        for (const std::string& start : starts) {
            err += report + (start == starts[0] ? hint : "") + "error: after the run had finished with the check `" +
                   "stop_late_" + start + "_a_passes`, a thread of the check stopped: " + assertion + "\n";
        }
        EXPECT_EQ(normalise(after.err), err);
        const ReadBack passed = read_json_stream(after.out);
        ASSERT_TRUE(passed.ok) << passed.error << after.out;
        EXPECT_EQ(passed.summary, "7 0");
        EXPECT_EQ(passed.results.size(), 7u);
    }
}

// C's printf, puts and fprintf to stdout and stderr are captured per check, in order with
// the C++ streams, so that they stay out of the lines of a JSON stream.
TEST(WindowsCapture, CStdioOutputIsCapturedPerCheck) {
    const ProgramRun r = run_program(crash({"-Z", "unstable-options", "--format", "json", "--show-output", "--exact",
                                            "printf_prints", "a_passes", "z_passes"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const ReadBack back = read_json_stream(r.out);
    ASSERT_TRUE(back.ok) << back.error << r.out;
    ASSERT_EQ(back.results.count("printf_prints"), 1u) << r.out;
    EXPECT_EQ(back.results.find("printf_prints")->second.output, "printf 1\nputs 2\nstderr 3\ncout 4\n");
}

// Each file a run writes, at a regular file with an attribute of its own and at a
// read-only one. The first is replaced whole (the report) or emptied where it stands (the
// log), keeping its attribute, or removed at the run's end (the premature-exit file); a
// read-only file is an error that names it, before any check runs, and stays as it was.
TEST(WindowsOutputFiles, KeepTheirAttributesAndRefuseReadOnlyOnes) {
    enum class Output { Report, Log, PrematureExit };
    const test_support::ScratchDirectory scratch;
    const std::string old_text = "old contents\n";
    int count = 0;
    for (const Output output : {Output::Report, Output::Log, Output::PrematureExit}) {
        for (const bool read_only : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(output)) + (read_only ? " read-only" : " hidden"));
            const std::filesystem::path place = scratch.path() / ("out-" + std::to_string(count++));
            const std::string file = place.string();
            ASSERT_TRUE(test_support::write_file(place, old_text));
            ASSERT_TRUE(
                ::SetFileAttributesW(place.c_str(), read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_HIDDEN));
            ProgramSpec spec{"fixture_checks", {"--exact", "passes_quietly"}};
            std::string error;
            const std::string refused = "permission denied: " + system_message(ERROR_ACCESS_DENIED) + " (os error 5)";
            switch (output) {
                case Output::Report:
                    spec.env["XML_OUTPUT_FILE"] = file;
                    error = listing_error("permission denied", ERROR_ACCESS_DENIED, "XML_OUTPUT_FILE `" + file + "`: ");
                    break;
                case Output::Log:
                    spec.args = with({"--logfile", file}, spec.args);
                    error = listing_error("permission denied", ERROR_ACCESS_DENIED, "log file `" + file + "`: ");
                    break;
                case Output::PrematureExit:
                    spec.env["TEST_PREMATURE_EXIT_FILE"] = file;
                    error = "error: TEST_PREMATURE_EXIT_FILE `" + file + "` cannot be touched: " + refused + "\n";
                    break;
            }
            const ProgramRun r = run_program(spec);
            const DWORD attributes = ::GetFileAttributesW(place.c_str());
            const std::string text = read_file(place);
            if (read_only) {
                ::SetFileAttributesW(place.c_str(), FILE_ATTRIBUTE_NORMAL);
                EXPECT_EQ(r.status, 101);
                EXPECT_EQ(r.err, error);
                EXPECT_EQ(r.out, output == Output::Log ? "warning: `--logfile` is deprecated" : "");
                EXPECT_EQ(text, old_text);
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            if (output == Output::PrematureExit) {
                EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES) << "the file is removed";
                continue;
            }
            EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << attributes;
            if (output == Output::Log) {
                EXPECT_EQ(text, "ok passes_quietly\n");
            } else {
                EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", 0), 0u) << text;
                EXPECT_TRUE(text.ends_with("</testsuites>\n")) << text;
            }
        }
    }
}

}  // namespace
}  // namespace brimlet::e2e
