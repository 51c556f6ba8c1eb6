// Checks in a worker process, so that a check that ends its process does not end the run.
//
// The process the user started stays the reporter: it selects, makes every report call
// and never runs a plain check itself. The checks run in a worker process with the same
// launch code as in-process runs (launch_check, one thread per check); each check thread
// sends its CompletedCheck back over a pipe (completed_wire.hpp), and the reporter hands
// it to the run loop as if it had come from a thread of its own, so the report is the
// same byte for byte, in the same order: check_started is still called before the
// launch, the deadlines and fail-fast stay with the run loop, benchmarks stay on the
// reporter's main thread. The reporter waits on its pipes with poll(2), without a thread
// of its own, so that it is still single-threaded when it forks the next worker.
//
// Starting the worker. A fork of a process that has a single thread needs no second
// program start (it costs about a millisecond of start-up on a busy machine, most of it
// the wake-ups between the two processes); it is the usual case, since the
// reporter starts no thread before the checks. A process that already has threads (a
// static initialiser of the program started one) would lose them in a fork, and a
// check that relies on such a thread would hang; it starts the program again instead,
// with the same command line, and the new program, told by BRIMLET_WORKER_PIPES that it
// is a worker, runs the checks it is sent rather than a report of its own.
//
// A worker that dies. Its handlers (ending/handlers_posix.cpp) write the "last words"
// to a pipe of their own: which check's thread was ending the process and what that
// check had captured so far. The reporter sees the death from the process itself (a
// process descriptor, or waitpid), reads what the pipes hold, reports that check as
// failed ("the check ended the process: signal 11 (SIGSEGV)") with its output, and
// starts a new worker for the checks that were running beside it, which run again and
// are reported once. A death no handler spoke for blames no check at once: the checks
// it ran are suspects and run again one at a time, and one that ends a worker alone is
// the culprit; when all have run to their end, the death is named as no check's and
// the run fails (worker_runs.hpp). A forked worker also shares a board with the
// reporter (worker_board.hpp), from which a silent death still leaves the culprit's
// output.
//
// The reporter never waits on a write: its end of the commands pipe is non-blocking,
// and the commands that do not fit wait in the outbox until poll says there is room,
// while results go on being read.
//
// A stop that cannot be caught (a fatal stop while another unwinds) keeps its behaviour:
// the captured output and the stop report are written where they always were, and the
// reporter ends with the abort. It writes nothing more on the console; but it reports
// that check as failed, runs the others, closes the JSON stream, the JUnit document and
// the report file, and only then aborts.
//
// SIGINT and SIGTERM to the reporter stop the run: the worker is killed, the checks
// that were running are reported as failed and named, and the report is closed. Other
// signals a check may send its parent (SIGUSR1, SIGALRM, ...) do not end the run.
//
// This file is the POSIX side of worker.hpp: the process calls (fork, exec, poll,
// waitpid, signals) of both sides. What both platforms share is elsewhere in run/: the
// commands and records (worker_protocol), the worker's loop (worker_loop), the
// reporter's bookkeeping (worker_runs) and the board; and in ending/: the handlers, the
// last words, the handover's slots and the texts.
#include "run/worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include "run/brief_spin.hpp"
#include "run/check_thread.hpp"
#include "run/completed_wire.hpp"
#include "ending/handlers.hpp"
#include "run/handover.hpp"
#include "run/stack_memory.hpp"
#include "run/worker_board.hpp"
#include "run/worker_loop.hpp"
#include "run/run_signals.hpp"
#include "run/worker_protocol.hpp"
#include "run/worker_runs.hpp"
#include "run/worker_start.hpp"

extern char** environ;

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// This program's own file, for a worker started as a new program.
constexpr const char* program_file = "/proc/self/exe";


std::vector<std::string>& command_line() {
    static std::vector<std::string> arguments;
    return arguments;
}

// The worker's pipes are plain descriptors; a read or write cut short by a signal goes on.
// A check may close them (a loop over every descriptor) or put another file in their
// place (dup2), after which commands would read as the end and results would go astray:
// each read's end and each write first makes sure the descriptor is still the pipe it
// was, and the worker otherwise ends with channels_lost_status, which the reporter
// names.
class PosixChannels final : public WorkerChannels {
public:
    PosixChannels(int commands, int results) noexcept
        : commands_(commands), results_(results), commands_file_(file_of(commands)), results_file_(file_of(results)) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }

    std::size_t read_commands(char* into, std::size_t size) noexcept override {
        for (;;) {
            const ssize_t n = ::read(commands_, into, size);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) return static_cast<std::size_t>(n);
            if (file_of(commands_) != commands_file_) ::_Exit(channels_lost_status);
            return 0;
        }
    }
    bool commands_waiting() noexcept override {
        pollfd fd{commands_, POLLIN, 0};
        return ::poll(&fd, 1, 0) != 0;
    }
    bool write_results(std::string_view bytes) noexcept override {
        if (file_of(results_) != results_file_) ::_Exit(channels_lost_status);
        return write_whole(results_, bytes.data(), bytes.size());
    }
    [[noreturn]] void end_for_stop() noexcept override { end_worker_for_stop(); }

    // A pipe of the worker's own: a byte in it wakes the main thread.
    bool can_wake() const noexcept override { return wake_[0] >= 0; }
    void wake() noexcept override {
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);  // a full pipe wakes the reader as well
    }
    bool wait_for_commands_or_wake() noexcept override {
        pollfd fds[2] = {{commands_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if (fds[1].revents == 0) return true;
        take_wakes();
        return false;
    }
    void wait_for_wake() noexcept override {
        pollfd fd{wake_[0], POLLIN, 0};
        while (::poll(&fd, 1, -1) < 0 && errno == EINTR) {
        }
        take_wakes();
    }

private:
    void take_wakes() noexcept {
        char bytes[256];
        while (::read(wake_[0], bytes, sizeof bytes) > 0) {
        }
    }

    struct File {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const File&) const = default;
    };
    static File file_of(int fd) noexcept {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return {};
        return {status.st_dev, status.st_ino};
    }

    int commands_, results_;
    File commands_file_, results_file_;
    int wake_[2] = {-1, -1};
};

[[noreturn]] void worker_main(const LaunchContext& context, std::span<const CheckDescriptor> registry, int commands,
                              int results, int words) {
    install_ending_handlers(EndingMode::Worker, words);
    PosixChannels channels(commands, results);
    run_worker_loop(context, registry, channels, true);
}

// ---- The reporter's side --------------------------------------------------------

// How long a launcher's poll may wait for `deadline`: -1 (for ever) without one, and
// nothing once it has come.
std::optional<int> poll_timeout(std::optional<steady::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// The thread count is field 20 of /proc/self/stat; the program's name (field 2) is in
// parentheses and may hold spaces and parentheses itself, so the fields are counted
// from the last ")". One read, no stream: this runs in every run's start-up. Without
// /proc the answer is no, and the caller takes the safer way.
bool has_one_thread() {
    const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t n = -1;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return false;
    for (int field = 2; field < 20; ++at) {
        if (*at == '\0') return false;
        if (*at == ' ') ++field;
    }
    return std::strtoul(at, nullptr, 10) == 1;
}

// A descriptor that becomes readable when process `pid` ends (Linux 5.3 and later), or
// -1: the launcher then looks for the end with waitpid every death_look_ms.
int open_process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}
constexpr int death_look_ms = 20;

class WorkerLauncher final : public WorkerRuns {
public:
    // The worker starts at once: made early in the run, its start overlaps the
    // reporter's own set-up (terminal, formatter, files).
    WorkerLauncher(const LaunchContext& context, std::span<const CheckDescriptor> registry, bool single_thread,
                   std::uint64_t concurrency)
        : WorkerRuns(context, registry),
          context_(context),
          registry_(registry),
          single_thread_(single_thread),
          concurrency_(concurrency) {
        map_board(concurrency);
        if (!start_worker()) start_error_ = errno != 0 ? errno : EAGAIN;
    }

    // The system's error when the first worker could not be started, else 0.
    int start_error() const { return start_error_; }

    ~WorkerLauncher() override {
        if (pid_ > 0) {
            // Checks abandoned by fail-fast or an output error end with the run. A worker
            // with nothing left ends by itself once its commands close; the run does not
            // wait for that (its end would only add to the run's), and it is reaped
            // with this process.
            if (has_in_flight()) ::kill(pid_, SIGKILL);
            close_channels();
        }
        if (board_memory_ != nullptr) ::munmap(board_memory_, board_bytes_);
        if (board_fd_ >= 0) ::close(board_fd_);
        signals_.disarm();
    }

    void launch(std::uint64_t id, const SelectedCheck& check) override {
        // SIGINT and SIGTERM stop the run from its first check on; before it they keep
        // their usual effect.
        signals_.arm();
        WorkerRuns::launch(id, check);
    }

    std::optional<CompletedCheck> next(std::optional<steady::time_point> deadline) override {
        for (;;) {
            if (has_ready()) return take_ready();
            std::optional<int> timeout = poll_timeout(deadline);
            if (!timeout) return std::nullopt;
            flush_commands();
            // Without a process descriptor the worker's end is looked for now and then.
            if (pid_ > 0 && pidfd_ < 0 && (*timeout < 0 || *timeout > death_look_ms)) timeout = death_look_ms;
            enum { interrupt, results, words, death, commands, count };
            pollfd fds[count] = {{signals_.stop_descriptor(), POLLIN, 0},
                                 {results_, POLLIN, 0},
                                 {words_, POLLIN, 0},
                                 {pidfd_, POLLIN, 0},
                                 {outbox().empty() ? -1 : commands_, POLLOUT, 0}};
            int ready = 0;
            if (!spin_.look([&] { return (ready = ::poll(fds, count, 0)) != 0; })) ready = ::poll(fds, count, *timeout);
            if (ready < 0 && errno != EINTR) return std::nullopt;
            if (ready > 0) spin_.saw_event();
            if (interrupt_pending()) {
                stop_for_interrupt();
                continue;
            }
            if (ready > 0 && fds[words].revents != 0) read_words();
            if (ready > 0 && fds[results].revents != 0) read_results();
            // A death is the process's own event: a process a check forked may hold the
            // pipes open for as long as it lives.
            if (pid_ > 0 && (fds[death].revents != 0 || (pidfd_ < 0 && worker_has_ended()))) worker_died();
        }
    }

private:
    // SIGINT and SIGTERM stop the run from its first check on; before it they keep
    // their usual effect.
    bool worker_running() const override { return pid_ > 0; }
    // The worker holds back what comes ahead (PosixChannels can wake it).
    bool sends_ahead() const override { return true; }

    // The board the workers share with this process: one slot per check that runs at
    // once, up to a bound (the memory is reserved, not committed, until a check prints).
    // A memory file, so that a worker started as a new program can map it too; without
    // one, shared memory that only a forked worker has. A process that can map neither
    // runs its workers without a board.
    void map_board(std::uint64_t concurrency) {
        const std::size_t slots = static_cast<std::size_t>(std::clamp<std::uint64_t>(concurrency, 1, 256));
        const std::size_t bytes = WorkerBoard::bytes_for(slots);
        int fd = ::memfd_create("brimlet-worker-board", MFD_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            ::close(fd);
            fd = -1;
        }
        const int flags = MAP_SHARED | MAP_NORESERVE | (fd < 0 ? MAP_ANONYMOUS : 0);
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, fd, 0);
        if (memory == MAP_FAILED) {
            if (fd >= 0) ::close(fd);
            return;
        }
        board_memory_ = memory;
        board_bytes_ = bytes;
        board_fd_ = fd;
        board_.emplace(memory, slots);
    }

    std::optional<std::string> output_left(std::uint64_t id) const override {
        return board_ ? board_->output_of(id + 1) : std::nullopt;
    }

    void write_to_standard_error(std::string_view text) override {
        (void)write_whole(STDERR_FILENO, text.data(), text.size());
    }

    // The commands of one burst of launches leave in one write, before the next wait, as
    // far as the pipe takes them: the reporter never waits on a write while the worker
    // may be waiting for it to read a result. The rest goes when the pipe has room.
    void flush_commands() {
        std::string& commands = outbox();
        std::size_t written = 0;
        while (written < commands.size() && commands_ >= 0) {
            const ssize_t n = ::write(commands_, commands.data() + written, commands.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Full for now (EAGAIN); or the worker has just died, which is read next.
                break;
            }
        }
        commands.erase(0, written);
    }

    bool start_worker() override {
        int command_pipe[2] = {-1, -1}, result_pipe[2] = {-1, -1}, words_pipe[2] = {-1, -1};
        const auto close_all = [&] {
            const int error = errno;
            for (int* pipe : {command_pipe, result_pipe, words_pipe}) {
                for (int i : {0, 1}) {
                    if (pipe[i] >= 0) ::close(pipe[i]);
                }
            }
            errno = error;
        };
        if (::pipe2(command_pipe, O_CLOEXEC) != 0 || ::pipe2(result_pipe, O_CLOEXEC) != 0 ||
            ::pipe2(words_pipe, O_CLOEXEC) != 0) {
            close_all();
            return false;
        }
        std::fflush(nullptr);  // nothing buffered may be written twice
        pid_t pid = -1;
        // The first worker starts right after the launcher has looked.
        const bool single_thread = single_thread_ ? *std::exchange(single_thread_, std::nullopt) : has_one_thread();
        if (board_) board_->clear();
        if (single_thread) {
            LaunchContext context = context_;
            context.concurrency = concurrency_;
            context.board = board_ ? &*board_ : nullptr;
            pid = ::fork();
            if (pid == 0) {
                ::close(command_pipe[1]);
                ::close(result_pipe[0]);
                ::close(words_pipe[0]);
                signals_.leave_in_child();
                worker_main(context, registry_, command_pipe[0], result_pipe[1], words_pipe[1]);
            }
        } else {
            pid = start_program(command_pipe[0], result_pipe[1], words_pipe[1]);
        }
        if (pid <= 0) {
            close_all();
            return false;
        }
        ::close(command_pipe[0]);
        ::close(result_pipe[1]);
        ::close(words_pipe[1]);
        pid_ = pid;
        commands_ = command_pipe[1];
        results_ = result_pipe[0];
        words_ = words_pipe[0];
        for (const int fd : {commands_, results_, words_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        pidfd_ = open_process_descriptor(pid);
        return true;
    }

    // The program again, as a worker: same command line, the pipes named in its
    // environment.
    pid_t start_program(int commands, int results, int words) {
        const std::vector<std::string>& arguments = command_line();
        if (arguments.empty()) return -1;
        std::vector<std::string> argument_text(arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argument_text) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment_text;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, worker_pipes_setting, std::strlen(worker_pipes_setting)) != 0) {
                environment_text.emplace_back(*entry);
            }
        }
        const auto number = [](int fd) { return static_cast<std::uint64_t>(fd); };
        WorkerPipes pipes{static_cast<std::uint64_t>(::getpid()), number(commands), number(results), number(words),
                          std::nullopt};
        if (board_fd_ >= 0) pipes.board = number(board_fd_);
        environment_text.push_back(std::string(worker_pipes_setting) + "=" + worker_pipes_text(pipes));
        std::vector<char*> envp;
        for (std::string& entry : environment_text) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            for (const int fd : {commands, results, words, board_fd_}) {
                if (fd >= 0) ::fcntl(fd, F_SETFD, 0);
            }
            ::execve(program_file, argv.data(), envp.data());
            ::_Exit(127);
        }
        return pid;
    }

    bool interrupt_pending() {
        interrupt_signal_ = signals_.take_stop();
        return interrupt_signal_ != 0;
    }

    void stop_for_interrupt() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        stop_all(interrupt_signal_);
    }

    // Reads what a pipe holds now into `take`; false at its end (where it is closed, so
    // that the waits no longer look at it) or once it is empty.
    template <typename Take>
    static bool read_pipe(int& fd, Take&& take) {
        char buffer[65536];
        const ssize_t n = fd < 0 ? 0 : ::read(fd, buffer, sizeof buffer);
        if (n > 0) take(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (n == 0 && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        return n > 0 || (n < 0 && errno == EINTR);
    }
    bool read_words() {
        return read_pipe(words_, [this](std::string_view bytes) { take_words(bytes); });
    }
    bool read_results() {
        return read_pipe(results_, [this](std::string_view bytes) { take_results(bytes); });
    }

    bool worker_has_ended() {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done != pid_) return false;
        status_ = status;
        reaped_ = true;
        return true;
    }

    void reap() {
        if (!reaped_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        reaped_ = false;
        pid_ = -1;
        close_channels();
    }

    void close_channels() {
        for (int* fd : {&commands_, &results_, &words_, &pidfd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    void worker_died() {
        // Whatever the worker wrote before it ended is in the pipes now; a process that a
        // check forked may still hold them open, so they are read up to what they hold,
        // not to their end.
        while (read_results()) {
        }
        while (read_words()) {
        }
        reap();
        const LastWords words = worker_gone();
        if (interrupt_pending()) return stop_for_interrupt();
        settle_death(words, process_end());
    }

    ProcessEnd process_end() const {
        if (WIFSIGNALED(status_)) return {Cause::signal(WTERMSIG(status_)), 0};
        return {{}, WEXITSTATUS(status_)};
    }

    LaunchContext context_;
    std::span<const CheckDescriptor> registry_;
    pid_t pid_ = -1;
    int commands_ = -1, results_ = -1, words_ = -1, pidfd_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    void* board_memory_ = nullptr;
    int board_fd_ = -1;
    std::size_t board_bytes_ = 0;
    std::optional<WorkerBoard> board_;
    int start_error_ = 0;
    int interrupt_signal_ = 0;
    BriefSpin spin_;
    std::optional<bool> single_thread_;
    std::uint64_t concurrency_;
    RunSignals signals_;
};

}  // namespace


std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext& context,
                                                     std::span<const CheckDescriptor> registry,
                                                     std::uint64_t concurrency) {
    const bool single_thread = has_one_thread();
    // A program started again as a worker that reports a run itself after all (its
    // main does more than run its checks) would start itself again, and so on: it runs
    // such a run in its own process.
    const bool started_again_itself = ::getenv(worker_pipes_setting) != nullptr;
    const bool program_again = ::access(program_file, X_OK) == 0 && !started_again_itself;
    if (worker_start_for(single_thread, program_again) == WorkerStart::NoWorker) return nullptr;
    auto launcher = std::make_unique<WorkerLauncher>(context, registry, single_thread, concurrency);
    if (launcher->start_error() != 0) {
        // The process limit, or no memory: the checks still run, as they would without
        // a worker.
        const std::string line = "warning: no worker process could be started (" +
                                 std::string(std::strerror(launcher->start_error())) +
                                 "); the checks run in this process\n";
        (void)write_whole(STDERR_FILENO, line.data(), line.size());
        return nullptr;
    }
    return launcher;
}

void remember_command_line(std::span<const std::string> arguments) {
    command_line().assign(arguments.begin(), arguments.end());
}

bool started_as_worker(const Environment& environment) { return environment.get(worker_pipes_setting).has_value(); }

void run_as_worker(const RunOptions& options, std::span<const CheckDescriptor> registry, ThreadCreate create,
                   const Environment& environment) {
    const std::optional<WorkerPipes> pipes = parse_worker_pipes(environment.get(worker_pipes_setting).value_or(""));
    // A worker's reporter is its parent, and gave it three pipes.
    const auto is_pipe = [](std::uint64_t fd) {
        struct stat status {};
        return fd <= INT_MAX && ::fstat(static_cast<int>(fd), &status) == 0 && S_ISFIFO(status.st_mode);
    };
    if (!pipes || pipes->reporter != static_cast<std::uint64_t>(::getppid()) || !is_pipe(pipes->commands) ||
        !is_pipe(pipes->results) || !is_pipe(pipes->words)) {
        (void)write_whole(STDERR_FILENO, not_a_worker_error.data(), not_a_worker_error.size());
        return;
    }
    ::unsetenv(worker_pipes_setting);
    const int fds[3] = {static_cast<int>(pipes->commands), static_cast<int>(pipes->results),
                        static_cast<int>(pipes->words)};
    for (const int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    LaunchContext context = prepare_worker_program(options, create, environment);
    // The board, mapped for the life of the process; a worker whose board cannot be
    // mapped runs without one.
    static std::optional<WorkerBoard> board;
    if (pipes->board && *pipes->board <= INT_MAX) {
        const int fd = static_cast<int>(*pipes->board);
        struct stat status {};
        void* memory = MAP_FAILED;
        if (::fstat(fd, &status) == 0 && status.st_size > 0) {
            memory = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_NORESERVE, fd, 0);
        }
        ::close(fd);
        if (memory != MAP_FAILED) {
            board.emplace(memory, WorkerBoard::slots_in(static_cast<std::size_t>(status.st_size)));
            context.board = &*board;
        }
    }
    worker_main(context, registry, fds[0], fds[1], fds[2]);
}

bool start_in_process_last_report(std::span<const SelectedCheck> checks) {
    install_ending_handlers(EndingMode::OneProcess);
    std::vector<std::string_view> names;
    names.reserve(checks.size());
    for (const SelectedCheck& check : checks) names.push_back(check.descriptor->name);
    keep_in_process_names(std::move(names));
    return true;
}

}  // namespace brimlet::harness
