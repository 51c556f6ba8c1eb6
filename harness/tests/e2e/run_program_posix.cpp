#include "run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace brimlet::e2e {

std::string sibling_program(const std::string& name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("cannot find the test executable");
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

ProgramRun run_program(const ProgramSpec& spec) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    // Close-on-exec, so that the child holds no reading end of its own output: a reader
    // that leaves must make the child's next write fail rather than block it.
    if (!spec.stdout_path && !spec.stdout_closed && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (spec.stdout_nonblocking) ::fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (spec.stdout_closed_pipe) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    // The program is started by its full path but named as a user would call it, so
    // that nothing of the build folder reaches what it prints.
    const std::string path = sibling_program(spec.program);
    std::vector<std::string> argv_text{spec.program};
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : spec.env) env_text.push_back(k + "=" + v);
    // Sanitizer settings of the test run pass on, so a failing child is reported.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name); value != nullptr && !spec.env.count(name)) {
            env_text.push_back(std::string(name) + "=" + value);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Looked up before the fork: the child of a process with threads may only make calls
    // that are safe in a signal handler.
    const passwd* nobody = spec.as_nobody && !spec.user && ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    const bool drop_privileges = (spec.as_nobody || spec.user) && ::geteuid() == 0;
    const uid_t nobody_uid = spec.user ? *spec.user : nobody != nullptr ? nobody->pw_uid : 0;
    const gid_t nobody_gid = spec.user ? *spec.user : nobody != nullptr ? nobody->pw_gid : 0;

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        if (spec.stdout_closed) {
            ::close(1);
        } else if (spec.stdout_path) {
            const int out = ::open(spec.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        ::dup2(err_pipe[1], 2);
        // The child starts with the default action for SIGPIPE, as from a shell.
        ::signal(SIGPIPE, SIG_DFL);
        if (spec.process_limit) {
            const rlimit limit{spec.process_limit.value(), spec.process_limit.value()};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(127);
        }
        if (drop_privileges && (nobody_uid == 0 || ::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid) != 0 ||
                                ::setuid(nobody_uid) != 0)) {
            ::_exit(127);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ProgramRun run;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    if (out_pipe[0] < 0) fds[0].fd = -1;
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = (out_pipe[0] >= 0 ? 1 : 0) + 1;
    bool terminated = false;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
            if (i == 0 && spec.terminate_when && !terminated && run.out.find(*spec.terminate_when) != std::string::npos) {
                ::kill(pid, spec.terminate_signal);
                terminated = true;
            }
            const bool cut = i == 0 && spec.read_at_most && run.out.size() >= *spec.read_at_most;
            if (n <= 0 || cut) {
                if (cut) run.out.resize(*spec.read_at_most);
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace brimlet::e2e
