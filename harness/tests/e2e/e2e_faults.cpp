// Faults end to end: reports that cannot be written or are cut off by their reader, a
// log that cannot be written, thread creation refused, checks that print a great deal
// from threads of their own, and threads that outlive their checks. Through all of
// them every selected check is reported exactly once, or the run ends with its error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

const std::string broken_pipe = "error: io error when listing tests: broken pipe: Broken pipe (os error 32)\n";
const std::string storage_full =
    "error: io error when listing tests: storage full: No space left on device (os error 28)\n";

const std::vector<std::string> unstable{"-Z", "unstable-options"};

struct Format {
    std::string name;
    std::vector<std::string> args;
};

const Format formats[] = {
    {"pretty", {}},
    {"terse", {"-q"}},
    {"json", {"-Z", "unstable-options", "--format", "json"}},
    {"junit", {"-Z", "unstable-options", "--format", "junit"}},
};

ProgramSpec faults(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return unstable_run("fault_checks", std::move(args), std::move(env));
}

// How often each check is named in a result: a report line of the pretty format, or a
// result line of the JSON stream.
std::map<std::string, int> reported_checks(const std::string& out) {
    static const std::regex pretty("^test ([a-z_0-9]+) \\.\\.\\. (ok|FAILED|ignored)$");
    static const std::regex json("^\\{ \"type\": \"test\", \"name\": \"([a-z_0-9]+)\", \"event\": \"(ok|failed|ignored)\"");
    std::map<std::string, int> counts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, pretty) || std::regex_search(line, match, json)) ++counts[match[1]];
    }
    return counts;
}

std::set<std::string> names(const std::string& prefix, int count, int width) {
    std::set<std::string> all;
    for (int i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        all.insert(prefix + std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits);
    }
    return all;
}

void expect_each_once(const std::map<std::string, int>& reported, const std::set<std::string>& expected) {
    std::set<std::string> seen;
    for (const auto& [name, count] : reported) {
        EXPECT_EQ(count, 1) << name;
        seen.insert(name);
    }
    EXPECT_EQ(seen, expected);
}

// A reader that goes away part-way through a run: the next report write fails, and the
// run ends at once with the output error, in every format and in serial runs too. The
// JUnit document is written whole at the end, larger than a pipe holds, so its reader
// leaves in the middle of it.
TEST(Faults, RunCutPartWayByItsReaderEndsWithTheOutputError) {
    for (const Format& format : formats) {
        for (const std::vector<std::string>& threads : {std::vector<std::string>{}, {"--test-threads=1"}}) {
            SCOPED_TRACE(format.name + (threads.empty() ? "" : " serial"));
            ProgramSpec spec = faults(with(format.args, threads), {{"FAULT_TRIVIAL", "3000"}});
            spec.read_at_most = 200;
            const ProgramRun r = run_program(spec);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 101);
            EXPECT_EQ(r.err, broken_pipe);
            EXPECT_EQ(r.out.size(), 200u);
        }
    }
}

TEST(Faults, ReportToAFullDeviceOrAClosedPipeInEveryFormat) {
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        ProgramSpec full = faults(format.args);
        full.stdout_path = "/dev/full";
        const ProgramRun on_full = run_program(full);
        EXPECT_EQ(on_full.status, 101);
        EXPECT_EQ(on_full.err, storage_full);

        ProgramSpec closed = faults(format.args);
        closed.stdout_closed_pipe = true;
        const ProgramRun on_closed = run_program(closed);
        EXPECT_EQ(on_closed.signal, 0);
        EXPECT_EQ(on_closed.status, 101);
        EXPECT_EQ(on_closed.err, broken_pipe);
    }
}

// A reader whose pipe is non-blocking: a write that finds the pipe full is waited for,
// not failed, so even the JUnit document, far larger than a pipe holds, arrives whole.
TEST(Faults, AFullNonBlockingPipeIsWaitedFor) {
    for (const Format& format : {formats[2], formats[3]}) {
        SCOPED_TRACE(format.name);
        ProgramSpec spec = faults(with(format.args, {"trivial"}), {{"FAULT_TRIVIAL", "3000"}});
        spec.stdout_nonblocking = true;
        const ProgramRun r = run_program(spec);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_GT(r.out.size(), std::size_t{65536});
        const std::string end = format.name == "json" ? "\"filtered_out\": 2, \"exec_time\": " : "</testsuites>\n";
        EXPECT_NE(r.out.find(end, r.out.size() - 100), std::string::npos) << r.out.substr(r.out.size() - 100);
    }
}

// A log that cannot be made stops the run before its report begins; one whose writes
// fail stops it at the first result, after the header.
TEST(Faults, UnwritableLogEndsTheRunWithItsError) {
    struct Case {
        std::string what;
        std::string path;
        bool header_written;  // the log fails at its first write, not at its creation
        std::string err;
    };
    const std::string warning = "warning: `--logfile` is deprecated";
    const Case cases[] = {
        {"under a file", "/dev/null/log", false,
         "error: io error when listing tests: log file `/dev/null/log`: other error: Not a directory (os error 20)\n"},
        {"on a full device", "/dev/full", true,
         "error: io error when listing tests: log file `/dev/full`: storage full: No space left on device (os error "
         "28)\n"},
    };
    for (const Case& c : cases) {
        for (const Format& format : formats) {
            SCOPED_TRACE(c.what + " " + format.name);
            // Two checks on two threads: both have started before the first result.
            std::string header = "\nrunning 2 tests\n";
            if (format.name == "json") {
                header = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
                         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"fails\" }\n"
                         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"passes\" }\n";
            } else if (format.name == "junit") {
                header = R"(<?xml version="1.0" encoding="UTF-8"?>)";
            }
            const ProgramRun r = run_program(faults(with(format.args, {"--test-threads=2", "--logfile", c.path})));
            EXPECT_EQ(r.out, c.header_written ? warning + header : warning);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, 101);
        }
    }
}

// Thread creation refused for a limit on threads: the check runs on the calling thread
// and its result is reported as usual. With every thread refused, the checks run one by
// one in launch order, so even a concurrent report comes out in that order.
TEST(Faults, ChecksRefusedAThreadForALimitRunOnTheCallingThread) {
    const ProgramRun r = run_program(faults({"--test-threads=4"}, {{"FAULT_REFUSE_THREADS", "eagain"}}));
    EXPECT_EQ(normalise(r.out),
              "\nrunning 2 tests\n"
              "test fails ... FAILED\n"
              "test passes ... ok\n"
              "\nfailures:\n\n"
              "---- fails stdout ----\n"
              "\nthread 'main' (<tid>) panicked at harness/tests/e2e/fault_checks:46:16:\n"
              "assertion `left == right` failed\n"
              "  left: 2\n"
              " right: 3\n"
              "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n"
              "\n\nfailures:\n"
              "    fails\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// A burst of launches longer than one read of the worker (the reporter sends the burst's
// commands in one write, and the worker reads 4 KiB at a time): a command cut at the end
// of a read is completed by the next, and every check runs and is reported once.
TEST(Faults, ABurstOfLaunchesLongerThanOneReadOfTheWorker) {
    const ProgramRun r = run_program(faults({"--test-threads=400", "trivial"}, {{"FAULT_TRIVIAL", "400"}}));
    expect_each_once(reported_checks(r.out), names("trivial_", 400, 5));
    EXPECT_NE(normalise(r.out).find("test result: ok. 400 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out;"),
              std::string::npos);
    EXPECT_EQ(r.status, 0);
}

TEST(Faults, EveryOtherThreadRefusedStillReportsEachCheckOnce) {
    for (const std::string threads : {"--test-threads=1", "--test-threads=8"}) {
        SCOPED_TRACE(threads);
        const ProgramRun r =
            run_program(faults({threads, "trivial"}, {{"FAULT_REFUSE_THREADS", "alternate"}, {"FAULT_TRIVIAL", "200"}}));
        expect_each_once(reported_checks(r.out), names("trivial_", 200, 5));
        EXPECT_NE(normalise(r.out).find("test result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out;"),
                  std::string::npos);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Faults, ThreadRefusedForAnotherReasonIsAFatalStop) {
    const ProgramRun r = run_program(faults({}, {{"FAULT_REFUSE_THREADS", "eperm"}}));
    EXPECT_EQ(r.out, "\nrunning 2 tests\n");
    const std::regex stop(
        "\nthread 'main' \\([0-9]+\\) panicked at harness/src/run/[a-z_]+:[0-9]+:[0-9]+:\n"
        "failed to spawn thread to run test: Operation not permitted\n"
        "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n");
    EXPECT_TRUE(std::regex_match(r.err, stop)) << r.err;
    EXPECT_EQ(r.status, 101);
}

// The length of every line the printers write, padding included (fault_checks.cpp).
constexpr std::size_t line_bytes = 1024;

// The lines of one check's printer threads: all of that check, none lost, doubled or
// torn, each thread's in the order written. Returns the number of lines.
std::size_t check_printed_output(std::string_view check, std::string_view output, std::size_t threads) {
    std::vector<std::size_t> next(threads, 0);
    std::size_t count = 0;
    const auto number_after = [](std::string_view& text, std::string_view word, std::size_t& value) {
        if (text.substr(0, word.size()) != word) return false;
        text.remove_prefix(word.size());
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{}) return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        return true;
    };
    for (; !output.empty(); ++count) {
        std::string_view line = output.substr(0, line_bytes);
        output.remove_prefix(line.size());
        const std::string_view whole = line;
        std::size_t thread = 0, number = 0;
        const bool ok = line.size() == line_bytes && line.back() == '\n' && line.substr(0, check.size()) == check &&
                        (line.remove_prefix(check.size()), number_after(line, " thread ", thread)) &&
                        number_after(line, " line ", number) && thread < threads && number == next[thread] &&
                        line.find_first_not_of('.', 1) == line.size() - 1;
        if (!ok) {
            ADD_FAILURE() << check << ": unexpected line " << count << ": " << whole;
            return count;
        }
        ++next[thread];
    }
    return count;
}

// The JSON form of captured output that holds only printable ASCII and line feeds.
std::string unescape_line_feeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\')) {
        out.append(text.substr(0, at));
        out += text.substr(at, 2) == "\\n" ? "\n" : text.substr(at, 2);
        text.remove_prefix(std::min(at + 2, text.size()));
    }
    out.append(text);
    return out;
}

// 1,000 checks print 256 KiB each from four threads of their own: every byte lands in
// its own check's output. The JSON stream shows each output as its result arrives, so
// neither the harness nor the test holds more than a few outputs at once.
TEST(Faults, HeavyPrintingFromThreadsLandsInTheRightCheck) {
    const TempFile report;
    ProgramSpec spec = faults(with(unstable, {"--format", "json", "--show-output", "prints_"}),
                              {{"FAULT_PRINTERS", "1000"}, {"FAULT_PRINT_KIB", "256"}, {"FAULT_PRINT_THREADS", "4"}});
    spec.stdout_path = report.path();
    const ProgramRun r = run_program(spec);
    ASSERT_EQ(r.status, 0) << r.err;

    std::ifstream in(report.path(), std::ios::binary);
    std::set<std::string> seen;
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        if (line.rfind("{ \"type\": \"test\", \"event\": \"started\"", 0) == 0 || line.rfind("{ \"type\": \"suite\"", 0) == 0) {
            continue;
        }
        // The regex engine would recurse over 256 KiB; split the line by hand instead.
        const std::string head = "{ \"type\": \"test\", \"name\": \"";
        const std::string middle = "\", \"event\": \"ok\", \"stdout\": \"";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line.substr(0, 200);
        const std::size_t name_end = line.find('"', head.size());
        const std::string name = line.substr(head.size(), name_end - head.size());
        ASSERT_EQ(line.compare(name_end, middle.size(), middle), 0) << line.substr(0, 200);
        ASSERT_EQ(line.substr(line.size() - 3), "\" }");
        const std::size_t body = name_end + middle.size();
        const std::string output = unescape_line_feeds(line.substr(body, line.size() - 3 - body));
        EXPECT_EQ(check_printed_output(name, output, 4), 256u) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " reported twice";
    }
    EXPECT_EQ(seen, names("prints_", 1000, 4));
    EXPECT_EQ(lines, 2u + 2 * 1000);
}

// The console format holds failed checks' outputs for the failures section; a smaller
// run shows each block whole and in its own check's name.
TEST(Faults, HeavyPrintingOfFailedChecksInTheFailuresSection) {
    const ProgramRun r = run_program(
        faults({"prints_"}, {{"FAULT_PRINTERS", "24"}, {"FAULT_PRINTERS_FAIL", "1"}, {"FAULT_PRINT_THREADS", "3"}}));
    EXPECT_EQ(r.status, 101);
    expect_each_once(reported_checks(r.out), names("prints_", 24, 4));
    std::size_t blocks = 0;
    for (const std::string& name : names("prints_", 24, 4)) {
        const std::string start = "---- " + name + " stdout ----\n";
        const std::size_t at = r.out.find(start);
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t printed = 256 * 1024 / line_bytes / 3 * 3 * line_bytes;
        EXPECT_EQ(check_printed_output(name, r.out.substr(at + start.size(), printed), 3), printed / line_bytes)
            << name;
        EXPECT_EQ(r.out.compare(at + start.size() + printed, 7, "\nthread"), 0) << name;
        ++blocks;
    }
    EXPECT_EQ(blocks, 24u);
}

// Threads that go on printing after their checks have returned neither crash the run
// nor take a report from it, whatever the format and the concurrency; and what they
// print then is not lost: it goes to standard error, the report stays whole.
TEST(Faults, ThreadsThatOutliveTheirChecks) {
    for (const Format& format : {formats[0], formats[2]}) {
        for (const std::string threads : {"--test-threads=1", "--test-threads=8"}) {
            SCOPED_TRACE(format.name + " " + threads);
            const ProgramRun r = run_program(faults(with(format.args, {threads, "detached"}), {{"FAULT_DETACHED", "60"}}));
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 0) << r.err;
            expect_each_once(reported_checks(r.out), names("detached_", 60, 3));
            EXPECT_EQ(r.out.find("still printing"), std::string::npos);
            EXPECT_NE(r.err.find("still printing, line "), std::string::npos);
            static const std::regex pieces("still printing, line |[0-9]+|\n");
            EXPECT_EQ(std::regex_replace(r.err, pieces, ""), "") << r.err;
            const std::string summary = format.name == "json" ? "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 60,"
                                                              : "test result: ok. 60 passed;";
            EXPECT_NE(r.out.find(summary), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace brimlet::e2e
