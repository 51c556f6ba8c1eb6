// The report file for CI (XML_OUTPUT_FILE) from a real run: its whole document, its
// schema, a time for every check whatever the options, and whole files under writers
// that share one path; and what a run does with every kind of path it is given for its
// files, the log file and the test runner's premature-exit file too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "run_program.hpp"

namespace brimlet::e2e {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Every kind of outcome the fixture program has, serially so the order is fixed: the
// checks that abort the process or wait for a partner stay out. slow_check runs past its
// critical time; the benchmark runs measured.
std::vector<std::string> every_outcome_args() {
    return {"-Z",     "unstable-options", "--ensure-time", "--test-threads=1", "--bench",   "--test",
            "--skip", "unwinding",        "--skip",        "rendezvous",       "--skip",    "stops_in"};
}

Env every_outcome_env(const std::string& report) {
    return {{"BRIMLET_TEST_UNSTABLE", "1"},
            {"BRIMLET_TEST_TIME_UNIT", "500,1000"},
            {"FIXTURE_SLOW_MS", "1100"},
            {"XML_OUTPUT_FILE", report}};
}

std::string schema_check(const std::string& file) {
    return "xmllint --noout --schema ../junit/ci_junit.xsd '" + file + "' 2>&1";
}

// Times, the run's start, the host and thread identifiers vary; nothing else is touched.
std::string steady_report(const std::string& text) {
    static const std::regex time(" time=\"[0-9.]+\"");
    static const std::regex timestamp(" timestamp=\"[0-9T:-]+\"");
    static const std::regex hostname(" hostname=\"[^\"]*\"");
    static const std::regex median("name=\"median_ns_per_iteration\" value=\"[0-9.]+\"");
    std::string out = std::regex_replace(text, time, " time=\"<time>\"");
    out = std::regex_replace(out, timestamp, " timestamp=\"<timestamp>\"");
    out = std::regex_replace(out, hostname, " hostname=\"<host>\"");
    out = std::regex_replace(out, median, "name=\"median_ns_per_iteration\" value=\"<median>\"");
    return normalise(out);
}

class ReportFile : public test_support::ScratchFiles {};

TEST_F(ReportFile, HoldsEveryOutcomeOfARunAndTheSchemaAcceptsIt) {
    const std::string report = path("report.xml");
    const ProgramRun r = run_program({"fixture_checks", every_outcome_args(), every_outcome_env(report)});
    ASSERT_EQ(101, r.status) << r.err;
    const std::string document = read_file(report);
    const std::string steady = steady_report(document);
    expect_golden("data/report_file.xml", steady);
    ASSERT_EQ(0, std::system("command -v xmllint >/dev/null 2>&1")) << "xmllint is not installed";
    EXPECT_EQ(0, std::system(schema_check(report).c_str())) << document;
    // Nothing is left beside it.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}));
}

// Without time limits the console shows no times, yet the file has one for every check
// that ran; ignored checks, which never ran, have 0.
TEST_F(ReportFile, TimesEveryCheckWithoutTimeLimits) {
    const std::string report = path("report.xml");
    const ProgramRun r = run_program({"fixture_checks",
                                      {"--test-threads=1", "--bench", "--test", "--skip", "unwinding", "--skip",
                                       "rendezvous", "--skip", "stops_in", "--skip", "slow"},
                                      {{"XML_OUTPUT_FILE", report}}});
    ASSERT_EQ(101, r.status) << r.err;
    const std::string document = read_file(report);
    static const std::regex testcase("<testcase classname=\"[^\"]*\" name=\"([^\"]*)\" time=\"([0-9.]+)\"");
    int count = 0;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), testcase); it != std::sregex_iterator();
         ++it, ++count) {
        const std::string name = (*it)[1];
        const double time = std::stod((*it)[2]);
        if (name.rfind("ignored_", 0) == 0) {
            EXPECT_EQ(0, time) << name;
        } else {
            EXPECT_GT(time, 0) << name;
        }
    }
    EXPECT_EQ(14, count) << document;
    EXPECT_FALSE(std::regex_search(r.out, std::regex(" <[0-9]+\\.[0-9]{3}s>"))) << "the console shows no times: " << r.out;
}

// Runs side by side that write one path, as tests of one ctest run do when they share
// XML_OUTPUT_FILE: a reader finds either no file or a whole document, never a part.
TEST_F(ReportFile, WritersOfOnePathNeverLeaveAPartOfADocument) {
    const std::string report = path("shared.xml");
    std::atomic<bool> done{false};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = read_file(report);
            if (!seen.empty() && (seen.rfind("<?xml", 0) != 0 || !seen.ends_with("</testsuites>\n"))) {
                torn.push_back(seen);
            }
        }
    });
    std::vector<std::thread> writers;
    std::vector<int> statuses(8, -1);
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            statuses[i] = run_program({"fixture_checks", {"--test-threads=2", "spawns", "passes", "prints_and"},
                                       {{"XML_OUTPUT_FILE", report}}})
                              .status;
        });
    }
    for (std::thread& writer : writers) writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(std::vector<int>(8, 0), statuses);
    EXPECT_TRUE(torn.empty()) << torn.size() << " partial reads, the first:\n" << torn.front();
    ASSERT_EQ(0, std::system(("xmllint --noout '" + report + "'").c_str()));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}))
        << "temporary files are left";
}

// A run that ends before it could write (here: its console output fails) leaves no
// file, and no older report stands in for it.
TEST_F(ReportFile, ARunThatFailsToReportLeavesNoFile) {
    const std::string report = path("report.xml");
    { std::ofstream(report) << "an older report"; }
    ProgramSpec spec{"fixture_checks", {"passes_quietly"}, {{"XML_OUTPUT_FILE", report}}};
    spec.stdout_path = "/dev/full";
    const ProgramRun r = run_program(spec);
    EXPECT_EQ(101, r.status);
    EXPECT_FALSE(fs::exists(report));
    EXPECT_EQ(0, std::distance(fs::directory_iterator(fs::path(report).parent_path()), fs::directory_iterator{}));
}

// The files a run writes, and what stands at their paths before and after it.
enum class Output { Report, Log, PrematureExit };

// The regular files hold "old contents\n".
enum class Before {
    RegularFile,        // mode 0640, owned by nobody when the test runs as root
    LinkToRegularFile,  // a relative link to such a file
    FifoWithReader,     // a FIFO that the test reads while the run goes on
    FifoWithoutReader,
    Device,             // a node like /dev/null (character device 1, 3) in the scratch folder
    LinkToDevice,
    UnwritableFile,     // mode 0444, and a run by a user whom that stops
    UnwritableFolder,   // mode 0666 in a folder of mode 0555, and a run by such a user
    RegularFileKilled,  // a regular file, and the run killed by SIGKILL in its middle
};

enum class After {
    Written,    // the regular file (at the link's end) holds what the run writes, mode and owner kept
    Unchanged,  // the regular file holds its old contents, mode kept
    Emptied,    // the regular file is empty: the log of a run killed before any result
    Removed,    // nothing at the path's end (a link stays a link)
    Fifo,       // still a FIFO; its reader got what the run writes
    Device,     // still the same device node
};

struct PathCase {
    std::string name;
    Output output;
    Before before;
    After after;
    // Why the run ends with 101 before any check runs; empty for a run that passes (or
    // is killed).
    std::string reason = {};
};

// A case shows as its name in the test's messages.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

const std::string refused = "permission denied: Permission denied (os error 13)";
const std::string no_reader = "other error: no process has the FIFO open for reading (os error 6)";

std::vector<PathCase> path_cases() {
    using enum Output;
    using enum Before;
    return {
        {"Report_RegularFile", Report, RegularFile, After::Written},
        {"Report_LinkToRegularFile", Report, LinkToRegularFile, After::Written},
        {"Report_FifoWithReader", Report, FifoWithReader, After::Fifo},
        {"Report_FifoWithoutReader", Report, FifoWithoutReader, After::Fifo, no_reader},
        {"Report_Device", Report, Device, After::Device},
        {"Report_LinkToDevice", Report, LinkToDevice, After::Device},
        {"Report_UnwritableFile", Report, UnwritableFile, After::Unchanged, refused},
        {"Report_UnwritableFolder", Report, UnwritableFolder, After::Unchanged,
         "permission denied: no new file can be made beside it: Permission denied (os error 13)"},
        {"Report_RegularFileKilled", Report, RegularFileKilled, After::Unchanged},
        // The log is written in place, line by line, for those who follow it.
        {"Log_RegularFile", Log, RegularFile, After::Written},
        {"Log_LinkToRegularFile", Log, LinkToRegularFile, After::Written},
        {"Log_FifoWithReader", Log, FifoWithReader, After::Fifo},
        {"Log_FifoWithoutReader", Log, FifoWithoutReader, After::Fifo, no_reader},
        {"Log_Device", Log, Device, After::Device},
        {"Log_LinkToDevice", Log, LinkToDevice, After::Device},
        {"Log_UnwritableFile", Log, UnwritableFile, After::Unchanged, refused},
        {"Log_UnwritableFolder", Log, UnwritableFolder, After::Written},
        {"Log_RegularFileKilled", Log, RegularFileKilled, After::Emptied},
        // Touched, never opened when it is a device or FIFO; removed at a normal end only
        // when it is a regular file.
        {"PrematureExit_RegularFile", PrematureExit, RegularFile, After::Removed},
        {"PrematureExit_LinkToRegularFile", PrematureExit, LinkToRegularFile, After::Removed},
        {"PrematureExit_FifoWithReader", PrematureExit, FifoWithReader, After::Fifo},
        {"PrematureExit_FifoWithoutReader", PrematureExit, FifoWithoutReader, After::Fifo},
        {"PrematureExit_Device", PrematureExit, Device, After::Device},
        {"PrematureExit_LinkToDevice", PrematureExit, LinkToDevice, After::Device},
        {"PrematureExit_UnwritableFile", PrematureExit, UnwritableFile, After::Unchanged, refused},
        {"PrematureExit_RegularFileKilled", PrematureExit, RegularFileKilled, After::Unchanged},
    };
}

// What the run of passes_quietly writes to each file, times and host made steady.
std::string written_by_run(Output output) {
    switch (output) {
        case Output::Report:
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
                   "  <testsuite name=\"fixture_checks\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\" "
                   "time=\"<time>\" timestamp=\"<timestamp>\" hostname=\"<host>\" package=\"fixture_checks\" "
                   "id=\"0\">\n"
                   "    <properties/>\n"
                   "    <testcase classname=\"root\" name=\"passes_quietly\" time=\"<time>\" "
                   "file=\"harness/tests/e2e/fixture_checks\" line=\"0\"/>\n"
                   "    <system-out/>\n    <system-err/>\n  </testsuite>\n</testsuites>\n";
        case Output::Log: return "ok passes_quietly\n";
        case Output::PrematureExit: return "";
    }
    return "";
}

std::string error_line(Output output, const std::string& path, const std::string& reason) {
    switch (output) {
        case Output::Report:
            return "error: io error when listing tests: XML_OUTPUT_FILE `" + path + "`: " + reason + "\n";
        case Output::Log: return "error: io error when listing tests: log file `" + path + "`: " + reason + "\n";
        case Output::PrematureExit:
            return "error: TEST_PREMATURE_EXIT_FILE `" + path + "` cannot be touched: " + reason + "\n";
    }
    return "";
}

// Reads a FIFO from before the run until the run has closed it. A writing end of the
// test's own keeps it open meanwhile, so that the reader sees no end of file before the
// run has even opened it.
class FifoReader {
public:
    explicit FifoReader(const std::string& fifo)
        : reading_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          keeper_(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC)) {
        if (reading_ < 0 || keeper_ < 0 || ::fcntl(reading_, F_SETFL, 0) != 0) {
            throw std::runtime_error("cannot open the FIFO: " + std::string(std::strerror(errno)));
        }
        thread_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(reading_, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                text_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Everything the FIFO carried, once every writer has closed it.
    std::string finish() {
        if (keeper_ >= 0) ::close(keeper_);
        keeper_ = -1;
        if (thread_.joinable()) thread_.join();
        if (reading_ >= 0) ::close(reading_);
        reading_ = -1;
        return text_;
    }

private:
    int reading_;
    int keeper_;
    std::thread thread_;
    std::string text_;
};

class OutputPaths : public test_support::ScratchFiles, public ::testing::WithParamInterface<PathCase> {};

// Every kind of path, for each file the run writes: a regular file is replaced whole (the
// report) or written in place (the log), keeping its mode and owner, and a link to one
// stays a link; a device or FIFO is written where it stands and stays what it is; a FIFO
// that nobody reads is an error, not a run that waits for ever; a file the user may not
// write is an error that names it and leaves it as it was, root or not; and a run killed
// in its middle leaves every path there. The premature-exit file stays after such a run,
// which tells a test runner that the report at XML_OUTPUT_FILE is still the older one.
TEST_P(OutputPaths, AreWrittenInPlaceOrReplacedWholeAndNeverLost) {
    const PathCase& c = GetParam();
    const std::string old_text = "old contents\n";
    const bool link = c.before == Before::LinkToRegularFile || c.before == Before::LinkToDevice;
    const bool killed = c.before == Before::RegularFileKilled;
    const bool as_nobody = c.before == Before::UnwritableFile || c.before == Before::UnwritableFolder;
    const passwd* nobody = ::getpwnam("nobody");
    const bool root = ::geteuid() == 0;

    std::string given = path("out");  // what the run is given
    std::string end = given;          // what stands at the end of its links
    if (link) {
        end = path("target");
        ASSERT_EQ(0, ::symlink("target", given.c_str()));
    }
    mode_t mode = 0640;
    switch (c.before) {
        case Before::UnwritableFolder:
            ASSERT_EQ(0, ::mkdir(path("locked").c_str(), 0755));
            given = end = path("locked/out");
            mode = 0666;
            [[fallthrough]];
        case Before::RegularFile:
        case Before::LinkToRegularFile:
        case Before::UnwritableFile:
        case Before::RegularFileKilled:
            if (c.before == Before::UnwritableFile) mode = 0444;
            ASSERT_TRUE(test_support::write_file(end, old_text));
            ASSERT_EQ(0, ::chmod(end.c_str(), mode));
            if (root && nobody != nullptr && !as_nobody) {
                ASSERT_EQ(0, ::chown(end.c_str(), nobody->pw_uid, nobody->pw_gid));
            }
            if (c.before == Before::UnwritableFolder) {
                ASSERT_EQ(0, ::chmod(path("locked").c_str(), 0555));
            }
            break;
        case Before::FifoWithReader:
        case Before::FifoWithoutReader: ASSERT_EQ(0, ::mkfifo(end.c_str(), 0644)); break;
        case Before::Device:
        case Before::LinkToDevice:
            if (::mknod(end.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
            }
            break;
    }
    struct stat before {};
    ASSERT_EQ(0, ::lstat(end.c_str(), &before));

    ProgramSpec spec{"fixture_checks", {"--exact", "passes_quietly"}};
    if (killed) {
        // One process, so that the kill leaves no worker behind.
        spec = unstable_run("fixture_checks",
                            {"-Z", "unstable-options", "--force-run-in-process", "--exact", "slow_check"},
                            {{"FIXTURE_SLOW_MS", "60000"}});
        spec.terminate_when = "running 1 test\n";
        spec.terminate_signal = SIGKILL;
    }
    switch (c.output) {
        case Output::Report: spec.env["XML_OUTPUT_FILE"] = given; break;
        case Output::Log: spec.args = with({"--logfile", given}, spec.args); break;
        case Output::PrematureExit: spec.env["TEST_PREMATURE_EXIT_FILE"] = given; break;
    }
    if (as_nobody && root) {
        // The user nobody must reach the scratch folder, and may write into it: a rename
        // over a file they may not write would go through.
        if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody to run as";
        ASSERT_EQ(0, ::chmod(directory().c_str(), 0777));
        ProgramSpec probe{"fixture_checks", {"--list"}};
        probe.as_nobody = true;
        if (run_program(probe).status != 0) GTEST_SKIP() << "the user nobody cannot start the test programs here";
        spec.as_nobody = true;
    }
    std::optional<FifoReader> reader;
    if (c.before == Before::FifoWithReader) reader.emplace(end);

    const ProgramRun r = run_program(spec);
    if (c.before == Before::UnwritableFolder) ::chmod(path("locked").c_str(), 0755);
    const std::string warning = c.output == Output::Log ? "warning: `--logfile` is deprecated" : "";
    if (killed) {
        EXPECT_EQ(SIGKILL, r.signal) << r.err;
    } else if (c.reason.empty()) {
        EXPECT_EQ(0, r.status) << r.err;
    } else {
        EXPECT_EQ(101, r.status);
        EXPECT_EQ(error_line(c.output, given, c.reason), r.err);
        EXPECT_EQ(warning, r.out) << "nothing of the run is reported";
    }

    if (link) {
        EXPECT_TRUE(fs::is_symlink(given)) << "the link stays";
        EXPECT_EQ(fs::path("target"), fs::read_symlink(given));
    }
    struct stat after {};
    const bool there = ::lstat(end.c_str(), &after) == 0;
    switch (c.after) {
        case After::Written:
        case After::Unchanged:
        case After::Emptied:
            ASSERT_TRUE(there && S_ISREG(after.st_mode)) << end;
            EXPECT_EQ(before.st_mode, after.st_mode);
            EXPECT_EQ(before.st_uid, after.st_uid);
            EXPECT_EQ(c.after == After::Written     ? written_by_run(c.output)
                      : c.after == After::Unchanged ? old_text
                                                    : "",
                      steady_report(read_file(end)));
            break;
        case After::Removed: EXPECT_FALSE(there) << end; break;
        case After::Fifo:
            EXPECT_TRUE(there && S_ISFIFO(after.st_mode)) << end;
            if (reader) {
                EXPECT_EQ(written_by_run(c.output), steady_report(reader->finish()));
            }
            break;
        case After::Device:
            EXPECT_TRUE(there && S_ISCHR(after.st_mode) && after.st_rdev == ::makedev(1, 3)) << end;
            break;
    }
    // No temporary file is left beside it, except by the killed run, which had no
    // chance to remove its own.
    if (!killed) {
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(end).parent_path())) {
            EXPECT_NE('.', entry.path().filename().string().front()) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputPaths, ::testing::ValuesIn(path_cases()),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return row.param.name; });

}  // namespace
}  // namespace brimlet::e2e
