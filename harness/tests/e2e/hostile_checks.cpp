// A check program that disturbs the worker process the way hostile or careless checks
// do (POSIX systems): it kills its process, leaves forked children running, arms an
// alarm, closes or overwrites descriptors, signals its parent. Each check that ends or
// disturbs the process prints "before <name>" first, so that its captured output can be
// found in the report.
//
//   HOSTILE_MARKS=DIR     folder for the marks of checks that misbehave once only
//   HOSTILE_MANY=N        N more checks named many_0..., each returning at once
//   HOSTILE_CHILD_PID=F   the lingering child writes its process id to file F
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/check.hpp>
#include <brimlet/declare.hpp>

namespace {

void before(const char* name) { std::cout << "before " << name << std::endl; }

// True the first time a check asks in a run's folder of marks, false afterwards.
bool first_time(const char* name) {
    const char* folder = std::getenv("HOSTILE_MARKS");
    if (folder == nullptr) return true;
    const std::string mark = std::string(folder) + "/" + name;
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

BRIMLET_CHECK(a_passes) { std::cout << "a_passes printed\n"; }

// Ends its process with SIGKILL every time, as when run alone: its own fault.
BRIMLET_CHECK(kills_itself) {
    before("kills_itself");
    ::raise(SIGKILL);
}

// Ends its process with SIGKILL the first time only: whatever ran beside it, the death
// cannot be pinned on one check.
BRIMLET_CHECK(kills_itself_once) {
    before("kills_itself_once");
    if (first_time("kills_itself_once")) ::raise(SIGKILL);
}

// Ends by _exit every time, after printing.
BRIMLET_CHECK(underscore_exits) {
    before("underscore_exits");
    ::_exit(0);
}

// Passes, but leaves an alarm that goes off while a later check runs.
BRIMLET_CHECK(arms_an_alarm) { ::alarm(1); }
BRIMLET_CHECK(sleeps_after) { sleep_ms(1500); }

// Leaves a forked child running (no exec, until it is killed) that holds every
// descriptor the worker had, and then aborts.
BRIMLET_CHECK(forks_and_crashes) {
    before("forks_and_crashes");
    const pid_t child = ::fork();
    if (child == 0) {
        std::cout << "the child printed" << std::endl;
        std::printf("the child's printf\n");
        std::fflush(stdout);
        if (const char* file = std::getenv("HOSTILE_CHILD_PID")) {
            std::ofstream(file) << ::getpid() << "\n";
        }
        // Standard output and error go, as a daemon's would; the worker's pipes stay.
        const int null = ::open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) ::dup2(null, fd);
        for (;;) ::pause();
    }
    sleep_ms(100);
    std::abort();
}

// Passes after closing every descriptor above standard error.
BRIMLET_CHECK(closes_descriptors) {
    before("closes_descriptors");
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
}

// Passes after putting another file in the place of each pipe it reads from (the
// worker's commands), as a check that dup2s over a descriptor it thinks free does.
BRIMLET_CHECK(replaces_a_read_pipe) {
    before("replaces_a_read_pipe");
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat status {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (fd == null || flags < 0 || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) continue;
        if ((flags & O_ACCMODE) == O_RDONLY) ::dup2(null, fd);
    }
    ::close(null);
}

// Sends SIGUSR1 to the process that started its own, and passes.
BRIMLET_CHECK(signals_its_parent) {
    before("signals_its_parent");
    ::kill(::getppid(), SIGUSR1);
    sleep_ms(100);
}

// A detached thread ends the process with _exit once the check has been reported.
BRIMLET_CHECK(leaves_a_thread_that_exits) {
    std::thread([] {
        sleep_ms(300);
        ::_exit(0);
    }).detach();
}

// A forked child prints and ends; the check waits for it and passes.
BRIMLET_CHECK(forks_a_printing_child) {
    std::cout << "the parent printed" << std::endl;
    const pid_t child = ::fork();
    if (child == 0) {
        std::cout << "the child printed" << std::endl;
        std::printf("the child's printf\n");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

BRIMLET_CHECK(z_passes) { std::cout << "z_passes printed\n"; }

int main() {
    std::vector<brimlet::CheckDescriptor> registry = brimlet::registered_checks();
    std::vector<std::string> names;
    if (const char* many = std::getenv("HOSTILE_MANY")) {
        const long count = std::atol(many);
        names.reserve(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) names.push_back("many_" + std::to_string(i));
        for (const std::string& name : names) {
            brimlet::CheckDescriptor descriptor;
            descriptor.name = name;
            descriptor.source_path = "harness/tests/e2e/hostile_checks.cpp";
            descriptor.start_line = descriptor.end_line = 1;
            descriptor.start_col = descriptor.end_col = 1;
            descriptor.kind = brimlet::CheckKind::Unit;
            descriptor.function = brimlet::check_fn<[] {}>;
            registry.push_back(descriptor);
        }
    }
    brimlet::run_static_checks(registry);
}
