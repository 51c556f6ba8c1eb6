// The worker process disturbed by hostile checks, end to end: whatever a check does to its
// process (kills it, leaves a forked child, arms an alarm, closes or replaces its
// descriptors, signals the reporter), the run ends, blames only a check that brings the
// death about by itself, reports every other check once, closes every document, and
// never ends with 0 after a death.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "crash_expectations.hpp"
#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitized = true;
#else
constexpr bool thread_sanitized = false;
#endif

struct Disturbance {
    std::string label;
    std::vector<std::string> checks;  // selected with --exact
    std::string culprit;              // the check reported failed, if any
    std::string message;              // its failure message
    std::string output;               // in its captured output
    std::string error;                // in standard error; empty: standard error is empty
    int status;
    // Concurrently the worker has read every command before the check replaces the
    // descriptor, and finds out only after the run, which nothing disturbed.
    bool serial_only = false;
    // The check closes or replaces descriptors that the worker's threads use meanwhile:
    // a race by design, which ThreadSanitizer reports as one.
    bool races_the_worker = false;
};

const Disturbance disturbances[] = {
    {"SIGKILL from inside, every time",
     {"a_passes", "kills_itself", "z_passes"},
     "kills_itself",
     "the check ended the process: signal 9 (SIGKILL)",
     "before kills_itself\n",
     "",
     101},
    {"SIGKILL from inside, once",
     {"a_passes", "kills_itself_once", "z_passes"},
     "",
     "",
     "",
     "error: the worker process ended by signal 9 (SIGKILL) while ",
     101},
    {"_exit(0)",
     {"a_passes", "underscore_exits", "z_passes"},
     "underscore_exits",
     "the check ended the process with exit status 0",
     "before underscore_exits\n",
     "",
     101},
    {"an alarm left by a check that passed",
     {"arms_an_alarm", "sleeps_after"},
     "",
     "",
     "",
     "error: the worker process ended by signal 14 (SIGALRM) while ",
     101},
    {"_exit from a thread of a reported check",
     {"leaves_a_thread_that_exits", "sleeps_after"},
     "",
     "",
     "",
     "error: the worker process ended with exit status 0 while ",
     101},
    {"a forked child that lives on, then an abort",
     {"a_passes", "forks_and_crashes", "z_passes"},
     "forks_and_crashes",
     "the check ended the process: signal 6 (SIGABRT)",
     "before forks_and_crashes\nthe child printed\nthe child's printf\n",
     "",
     101},
    {"descriptors 3-1023 closed",
     {"a_passes", "closes_descriptors", "z_passes"},
     "closes_descriptors",
     "the check closed or replaced the descriptors of the worker's channels to the run",
     "before closes_descriptors\n",
     "",
     101,
     false,
     true},
    {"the descriptor of the commands replaced",
     {"a_passes", "replaces_a_read_pipe", "z_passes"},
     "",
     "",
     "",
     "error: the worker process ended when the descriptors of its channels to the run were closed or replaced",
     101,
     true,
     true},
    {"SIGUSR1 to the reporter", {"signals_its_parent", "z_passes"}, "", "", "", "", 0},
};

// A folder of the test's own for the checks' marks and the forked child's process id.
class Scratch {
public:
    Scratch() {
        std::string pattern = ::testing::TempDir() + "brimlet-isolation-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Scratch() {
        // The forked child of forks_and_crashes waits to be killed.
        std::ifstream pid_file(path_ + "/child");
        if (pid_t child = 0; pid_file >> child && child > 0) ::kill(child, SIGKILL);
        (void)std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void expect_results(const ReadBack& back, const Disturbance& row) {
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.results.size(), row.checks.size());
    for (const std::string& check : row.checks) {
        SCOPED_TRACE(check);
        ASSERT_EQ(back.results.count(check), 1u);
        const Result& result = back.results.find(check)->second;
        if (check == row.culprit) {
            EXPECT_EQ(result.event, "failed");
            EXPECT_EQ(result.message, row.message);
            EXPECT_EQ(result.output, row.output);
        } else {
            EXPECT_EQ(result.event, "ok") << result.message;
        }
    }
}

// Each way of running: the console formats serially, the document formats concurrently,
// all beside the test runner's document.
struct Format {
    std::string label;
    bool concurrent;
    std::vector<std::string> args;
    ReadBack (*read_out)(std::string_view);  // for a document on standard output
};
const Format formats[] = {
    {"serial, pretty", false, {"--test-threads=1"}, nullptr},
    {"serial, terse", false, {"--test-threads=1", "-q"}, nullptr},
    {"concurrent, json", true, {"--test-threads=4", "-Z", "unstable-options", "--format", "json"}, &read_json_stream},
    {"concurrent, junit", true, {"--test-threads=4", "-Z", "unstable-options", "--format", "junit"},
     &read_junit_document},
};

TEST(Isolation, EachDisturbanceOfTheWorkerIsReportedAndBlamesNoInnocentCheck) {
    for (const Disturbance& row : disturbances) {
        if (thread_sanitized && row.races_the_worker) continue;
        for (const Format& format : formats) {
            if (format.concurrent && row.serial_only) continue;
            SCOPED_TRACE(row.label + ", " + format.label);
            const Scratch scratch;
            const std::string document = scratch.path() + "/report.xml";
            std::vector<std::string> args = format.args;
            args.push_back("--exact");
            args.insert(args.end(), row.checks.begin(), row.checks.end());
            const ProgramRun run = run_program(unstable_run(
                "hostile_checks", args,
                {{"XML_OUTPUT_FILE", document}, {"HOSTILE_MARKS", scratch.path()},
                 {"HOSTILE_CHILD_PID", scratch.path() + "/child"}}));
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, row.status);
            if (row.error.empty()) {
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
            }
            // The death that no check is blamed for names the checks that were running.
            if (!row.error.empty() && row.culprit.empty()) {
                EXPECT_NE(run.err.find("when run alone\n"), std::string::npos) << run.err;
            }
            if (format.read_out != nullptr) {
                expect_results(format.read_out(run.out), row);
            } else {
                EXPECT_NE(run.out.find("\ntest result: "), std::string::npos) << run.out;
            }
            expect_results(read_junit_document(read_file(document)), row);
        }
    }
}

// What a process forked by a check prints joins the check's output.
TEST(Isolation, AForkedChildsOutputIsTheChecks) {
    const ProgramRun run =
        run_program(ProgramSpec("hostile_checks", {"--show-output", "--exact", "forks_a_printing_child"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("---- forks_a_printing_child stdout ----\nthe parent printed\nthe child printed\nthe "
                           "child's printf\n"),
              std::string::npos)
        << run.out;
}

// Many more threads than checks: the check threads' results and the reporter's commands
// cross without either side waiting for the other.
TEST(Isolation, ThousandsOfChecksAtOnceFinish) {
    const std::string count = sanitized ? "1000" : "5000";
    for (const std::string threads : {"4000", "100000"}) {
        SCOPED_TRACE(threads);
        const ProgramRun run = run_program(
            ProgramSpec("hostile_checks", {"-q", "--test-threads=" + threads, "many_"}, {{"HOSTILE_MANY", count}}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("test result: ok. " + count + " passed;"), std::string::npos) << run.out;
    }
}

// A setting of the harness's own, set by hand or left in an environment, never makes a
// program a silent worker.
TEST(Isolation, AStrayWorkerSettingIsAnError) {
    for (const std::string value : {"0,1,2", "garbage", "", "1,3,4,5"}) {
        SCOPED_TRACE(value);
        const ProgramRun run = run_program(ProgramSpec("hostile_checks", {}, {{"BRIMLET_WORKER_PIPES", value}}));
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "error: BRIMLET_WORKER_PIPES is set, but this program was not started as a worker by its own run "
                  "(the setting is the harness's own; unset it to run the checks)\n");
    }
}

// No worker can be forked (the user's process limit is reached): the checks run in this
// process, and one line says so.
TEST(Isolation, WithoutAWorkerTheChecksRunInOneProcess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user with a process limit";
    ProgramSpec spec("hostile_checks", {"--exact", "a_passes", "z_passes"});
    // A user of its own, whom no test running beside this one shares.
    spec.user = 3000000 + static_cast<unsigned>(::getpid() % 1000000);
    spec.process_limit = 1;
    // The leak check at the end needs a thread of its own, which the limit refuses.
    if (sanitized) spec.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ProgramRun run = run_program(spec);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "warning: no worker process could be started (Resource temporarily unavailable); the checks run "
                       "in this process\n");
    EXPECT_NE(run.out.find("test result: ok. 2 passed;"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace brimlet::e2e
