#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.hpp"

// What the crash tests of every platform expect of a run in which a check ended its
// process, and the report documents read back into one shape for it.
namespace brimlet::e2e {

// The crash tests' check program, with the unstable options allowed.
ProgramSpec crash(std::vector<std::string> args, std::map<std::string, std::string> env = {});

struct Ending {
    std::string check;
    std::string message;
    bool prints;  // its "before the end" line is in its captured output
};

// Each result of a report read back: name, then "ok", "failed" or "ignored", then the
// failure message (may be empty), then the captured output; and the summary's counts.
struct Result {
    std::string event;
    std::string message;
    std::string output;
};
struct ReadBack {
    bool ok = false;
    std::string error;
    std::multimap<std::string, Result> results;
    std::string summary;  // "passed failed" of the suite end, or "failures tests" of the document
};

// Readers of their own for where no outside parser can be run (a program under Wine
// cannot start the build machine's): each line of a JSON stream parsed as an object,
// and an XML document parsed whole, its first test suite's cases read. Not ok, with the
// reason, when the text is not such a stream or document.
ReadBack read_json_stream(std::string_view text);
ReadBack read_junit_document(std::string_view text);

// The results of `back` are the four checks of a crash run, each once: the one that
// ended its process failed with its message and output, b_fails failed, the rest ok.
// Without `z_passes_ran` (a serial run in one process, which stops at the crash) the
// last of them is not there.
void expect_crash_run(const ReadBack& back, const Ending& ending, const std::string& summary,
                      bool z_passes_ran = true);

// The console report of a run in which `ending` ended its check: that check failed, its
// failure section holds its output and a note of what happened, and the summary counts
// `counts` ("2 passed; 2 failed;").
void expect_console_failure(const std::string& out, const Ending& ending, const std::string& counts);

}  // namespace brimlet::e2e
