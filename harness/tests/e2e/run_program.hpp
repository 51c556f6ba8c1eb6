#pragma once

#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/files.hpp"
#include "test_support/golden.hpp"

namespace brimlet::e2e {

struct ProgramRun {
    int status = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;       // the signal that ended it, if any (Windows has none: an abort is status 3)
    std::string out;      // standard output (empty when redirected elsewhere)
    std::string err;      // standard error
};

struct ProgramSpec {
    ProgramSpec(std::string name, std::vector<std::string> arguments = {},
                std::map<std::string, std::string> environment = {})
        : program(std::move(name)), args(std::move(arguments)), env(std::move(environment)) {}

    std::string program;  // a sibling of the test executable, by name
    std::vector<std::string> args;
    // The whole environment of the child: nothing of the test's own leaks in, so runs
    // do not depend on the machine's settings.
    std::map<std::string, std::string> env;
    // Standard output goes to this file instead of a pipe (e.g. "/dev/full").
    std::optional<std::string> stdout_path;
    // Standard output is a pipe whose reading end is closed before the child starts.
    bool stdout_closed_pipe = false;
    // Standard output is read only up to this many bytes, then the pipe is closed.
    std::optional<std::size_t> read_at_most;
    // The child starts with standard output closed, as after `>&-`.
    bool stdout_closed = false;
    // Standard output is a pipe in non-blocking mode, as some readers leave theirs.
    bool stdout_nonblocking = false;
    // The child gets SIGTERM once its standard output holds this text.
    std::optional<std::string> terminate_when;
    // The signal it gets then instead (POSIX): SIGKILL, say, for a run that gets no
    // chance to end by itself.
    int terminate_signal = SIGTERM;
    // POSIX, when the test runs as root: the child runs as the user nobody, whom a file's
    // permission bits stop as they stop any user but root. Without that user the child
    // does not start (status 127).
    bool as_nobody = false;
    // POSIX, when the test runs as root: the child runs as the user and group of this id
    // instead (one no other process has, for a limit on the user's processes).
    std::optional<unsigned> user;
    // POSIX: at most this many processes of the child's user at once.
    std::optional<unsigned long> process_limit;
    // Windows: the child gets a console of its own rather than none, so that it can send
    // control events (Ctrl-C) to the processes of its run.
    bool own_console = false;
};

ProgramRun run_program(const ProgramSpec& spec);

// The path of a program built next to the running test executable.
std::string sibling_program(const std::string& name);

// Scratch files and golden files as every test program has them.
using test_support::expect_golden;
using test_support::read_file;
using test_support::TempFile;

// A run of `program` that may use the unstable options (BRIMLET_TEST_UNSTABLE is set).
ProgramSpec unstable_run(std::string program, std::vector<std::string> args,
                         std::map<std::string, std::string> env = {});

// `args` followed by `more`.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more);

// Replaces what varies from run to run: run and check times and thread identifiers.
std::string normalise(std::string text);

}  // namespace brimlet::e2e
