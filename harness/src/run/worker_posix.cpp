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
// A worker that dies. Its handlers for the fatal signals (on a stack of their own, so
// that a stack overflow is caught too), std::terminate, exit and quick_exit write, with
// async-signal-safe calls only, the "last words" to a pipe of their own: which check's
// thread was ending the process (the check tag, which threads a check starts with
// spawn_captured inherit) and what that check had captured so far. The reporter then
// reads the exit status, reports that check as failed ("the check ended the process:
// signal 11 (SIGSEGV)", "the check called exit(0)") with its output, and starts a new
// worker for the checks that were running beside it, which run again and are reported
// once. A death no handler could name (_exit) with several checks running makes them
// suspects: they run again one at a time, until the one that ends a worker alone shows.
//
// A stop that cannot be caught (a fatal stop while another unwinds) keeps its behaviour:
// the captured output and the stop report are written where they always were, and the
// reporter ends with the abort. It writes nothing more on the console; but it reports
// that check as failed, runs the others, closes the JSON stream, the JUnit document and
// the report file, and only then aborts.
//
// exit() in the worker ends it at once with its status once the last words are out,
// rather than destroying the statics under the checks still running beside it.
//
// SIGINT and SIGTERM to the reporter stop the run: the worker is killed, the checks
// that were running are reported as failed and named, and the report is closed.
//
// With --force-run-in-process the same handlers hand the ending over to the main thread
// of this process and park the thread that ended it (the handover, handover.hpp): the main
// thread reports the check failed, closes the documents and ends with 101. Where it
// cannot (the main thread itself ended the process, or no run waits), the handlers write
// a last report themselves (the check's output, a line naming it) and end with 101.
//
// This file is the POSIX side of worker.hpp: the process calls (fork, exec, poll,
// waitpid, signals) and the handlers. What both platforms share is elsewhere in run/:
// the commands, records, last words and ending texts (worker_protocol), the worker's
// loop (worker_loop) and the reporter's bookkeeping (worker_runs).
#include "run/worker.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
#include "ending/fixed_text.hpp"
#include "run/handover.hpp"
#include "run/stack_memory.hpp"
#include "run/worker_board.hpp"
#include "run/worker_loop.hpp"
#include "run/worker_protocol.hpp"
#include "run/worker_runs.hpp"
#include "run/worker_start.hpp"

extern char** environ;

extern "C" void __interceptor__exit(int) __attribute__((weak));

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// This program's own file, for a worker started as a new program.
constexpr const char* program_file = "/proc/self/exe";

bool write_all(int fd, const void* data, std::size_t size) noexcept {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::string>& command_line() {
    static std::vector<std::string> arguments;
    return arguments;
}

// ---- The worker's side ----------------------------------------------------------

int last_words_fd = -1;
// The process the handlers were installed for: a process that a check forks inherits
// them, and ends as it asks, without speaking for the check.
std::atomic<pid_t> handlers_pid{0};
bool in_handlers_process() noexcept { return ::getpid() == handlers_pid.load(std::memory_order_relaxed); }
std::atomic<bool> last_words_claimed{false};

// Async-signal-safe: plain writes of what the thread already holds. Only the first
// ending of the process speaks.
void send_last_words(Ending ending, Cause cause, std::string_view detail = {}) noexcept {
    if (last_words_fd < 0 || !in_handlers_process() || last_words_claimed.exchange(true)) return;
    if (captured_output_released()) ending = Ending::Uncatchable;
    const std::uint64_t tag = check_tag();
    std::string_view output;
    // A raw look at the thread's buffer: the shared pointer's count is not touched.
    if (const CaptureBuffer* buffer = current_capture_buffer()) output = buffer->unguarded_contents();
    (void)write_last_words([](const void* data, std::size_t size) noexcept { return write_all(last_words_fd, data, size); },
                           tag, ending, cause, detail, output);
}

Cause signal_cause(int signal_number) noexcept {
    return {Cause::Kind::Signal, static_cast<std::uint32_t>(signal_number)};
}

// --force-run-in-process: no reporter outside to tell, so the handlers write the last
// report themselves, with async-signal-safe calls only: the check's captured output on
// standard output, a line that names the check and what it did on standard error, and
// the failure status.
void last_report_in_process(const EndingFacts& facts) noexcept {
    const std::string_view* name = in_process_check_name(check_tag());
    if (name == nullptr || !in_handlers_process()) return;
    // A stop that cannot be caught keeps its own report and the abort.
    if (captured_output_released() || last_words_claimed.exchange(true)) return;
    if (const CaptureBuffer* buffer = current_capture_buffer()) {
        const std::string_view output = buffer->unguarded_contents();
        (void)write_all(STDOUT_FILENO, output.data(), output.size());
    }
    constexpr std::string_view opening = "\nerror: the check `";
    (void)write_all(STDERR_FILENO, opening.data(), opening.size());
    (void)write_all(STDERR_FILENO, name->data(), name->size());
    FixedText text;
    text.put("`");
    put_ending_predicate(text, facts);
    text.put("; the remaining checks were not run\n");
    (void)write_all(STDERR_FILENO, text.view().data(), text.view().size());
    ::_Exit(101);
}

// The handover (handover.hpp) on POSIX systems: the main thread sleeps in poll on a
// pipe, into which the handlers write a byte. Made once and never closed: a thread
// abandoned by the run may still write to it while the process ends.
int wake_pipe[2] = {-1, -1};
// The thread that runs the loop; written before the handover is armed.
pthread_t handover_reporter{};

// A thread of no check (tag 0: one a static initialiser or a plain std::thread
// started) hands over too; the main thread then finds the check it belongs to.
// A process a check forked inherits all of this, and ends as it asks.
bool can_hand_over() noexcept {
    if (!in_process_tag_known(check_tag()) || !handover_armed() || !in_handlers_process()) return false;
    return !::pthread_equal(::pthread_self(), handover_reporter);
}

// Never returns once the handover is made; returns when it cannot be.
void hand_over(const EndingFacts& facts) noexcept {
    if (!can_hand_over() || !record_handover(facts)) return;
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

struct SetCheckTagToNone {
    SetCheckTagToNone() noexcept { set_check_tag(0); }
};

// Every ending but exit's, told once, in the mode of this process: handed over to the
// main thread (one process, while a run waits), in a last report (one process
// otherwise), or as the last words (a worker). Returns when none applies.
void process_ends(const EndingFacts& facts) noexcept {
    hand_over(facts);
    last_report_in_process(facts);
    send_last_words(*facts.ending, facts.cause, facts.detail);
}

void on_fatal_signal(int signal_number) {
    process_ends({Ending::Signal, signal_cause(signal_number), std::nullopt, {}});
    // The default action ends the process with this signal, as the reporter expects.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void on_terminate() {
    const std::string detail = terminate_detail();
    process_ends({Ending::Terminate, signal_cause(SIGABRT), std::nullopt, detail});
    std::abort();
}

// Runs first among the exit handlers (the last one registered), on the thread that called
// exit: after the last words the worker ends at once with the same status, rather than
// destroying the statics under checks that still run beside it.
void when_exiting(int status, void*) {
    const EndingFacts facts{Ending::Exit, {}, status, {}};
    if (can_hand_over()) {
        // Registered again first: another check thread that calls exit meanwhile finds
        // this handler next, not the static destructors.
        ::on_exit(&when_exiting, nullptr);
        hand_over(facts);
    }
    last_report_in_process(facts);
    // The program's own end (in-process runs, or a process a check forked) goes on as usual.
    if (last_words_fd < 0 || !in_handlers_process()) return;
    send_last_words(Ending::Exit, {});
    ::_Exit(status);
}

// The status a thread gave quick_exit (see quick_exit at the end of this file), which
// the handlers quick_exit runs are not told.
thread_local std::optional<int> quick_exit_status;

void on_quick_exit() { process_ends({Ending::QuickExit, {}, quick_exit_status, {}}); }

// A check thread's _exit (see _exit at the end of this file): in one process, handed
// over or named like exit; in a worker nothing, since the reporter reads the status.
void on_underscore_exit(int status) noexcept {
    if (check_tag() == 0) return;
    const EndingFacts facts{Ending::UnderscoreExit, {}, status, {}};
    hand_over(facts);
    last_report_in_process(facts);
}

// What _exit goes on to: a sanitizer's interceptor, by its own name (linked into the
// program it gives way to ours and the search below would skip it), which checks for
// leaks first, or the next definition, the C library's. Found during the program's
// start, where the search is safe; before that, or where none is found, the system call
// ends the process.
using ExitFunction = void (*)(int);
ExitFunction find_next_exit() noexcept {
    if (&__interceptor__exit != nullptr) return &__interceptor__exit;
    return reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "_exit"));
}
const ExitFunction next_exit = find_next_exit();
const ExitFunction next_quick_exit = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "quick_exit"));

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGTERM};

// Check threads get a stack of their own for the signal handlers (from their slot, see
// check_thread.hpp), so that a check that overflows its stack can still be named.
void install_handlers(int words_fd) {
    last_words_fd = words_fd;
    handlers_pid = ::getpid();
    // The main thread runs checks too when a thread is refused for a limit.
    static char main_stack[handler_stack_bytes];
    stack_t stack{};
    stack.ss_sp = main_stack;
    stack.ss_size = sizeof main_stack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : fatal_signals) {
        // In a single process a SIGTERM comes from outside far more often than from a
        // check, and keeps its default.
        if (signal_number != SIGTERM || words_fd >= 0) ::sigaction(signal_number, &action, nullptr);
    }
    // Ctrl-C reaches the whole process group; the reporter alone answers it.
    if (words_fd >= 0) ::signal(SIGINT, SIG_IGN);
    std::set_terminate(&on_terminate);
    ::on_exit(&when_exiting, nullptr);
    std::at_quick_exit(&on_quick_exit);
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
        : commands_(commands), results_(results), commands_file_(file_of(commands)), results_file_(file_of(results)) {}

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
        return write_all(results_, bytes.data(), bytes.size());
    }
    [[noreturn]] void end_for_stop() noexcept override {
        const SetCheckTagToNone none;
        send_last_words(Ending::Stop, {});
        ::_Exit(101);
    }

private:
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
};

[[noreturn]] void worker_main(const LaunchContext& context, std::span<const CheckDescriptor> registry, int commands,
                              int results, int words) {
    install_handlers(words);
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

int interrupt_pipe[2] = {-1, -1};

// Signals whose default would end the reporter, which a check may send to the process
// that started its own (its parent, in a worker). The run is ended only by those meant to
// end a program: SIGINT and SIGTERM (reported), SIGHUP, SIGQUIT and SIGKILL. A handler
// that does nothing, rather than SIG_IGN, so that a program the reporter starts gets
// the usual dispositions.
constexpr int stray_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL};
void on_stray_signal(int) {}
// Set while the launcher is there, for the plain checks; in between (a handler that is
// still being restored) the signal keeps its usual effect.
std::atomic<bool> interrupt_armed{false};

void on_interrupt(int signal_number) {
    if (!interrupt_armed.load()) {
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    (void)!::write(interrupt_pipe[1], &byte, 1);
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
        : WorkerRuns(context, registry), context_(context), registry_(registry), single_thread_(single_thread) {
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
        if (!armed_) return;
        interrupt_armed = false;
        ::sigaction(SIGINT, &previous_int_, nullptr);
        ::sigaction(SIGTERM, &previous_term_, nullptr);
        for (std::size_t i = 0; i < std::size(stray_signals); ++i) ::sigaction(stray_signals[i], &previous_stray_[i], nullptr);
        for (int& fd : interrupt_pipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    void launch(std::uint64_t id, const SelectedCheck& check) override {
        arm();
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
            pollfd fds[count] = {{interrupt_pipe[0], POLLIN, 0},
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
    void arm() {
        if (armed_) return;
        armed_ = true;
        if (::pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            struct sigaction action {};
            action.sa_handler = &on_interrupt;
            action.sa_flags = SA_NODEFER;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGINT, &action, &previous_int_);
            ::sigaction(SIGTERM, &action, &previous_term_);
            interrupt_armed = true;
        }
        struct sigaction ignore {};
        ignore.sa_handler = &on_stray_signal;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < std::size(stray_signals); ++i) ::sigaction(stray_signals[i], &ignore, &previous_stray_[i]);
    }

    // In a worker forked after arm(): every signal as the program had it.
    void disarm_in_worker() const {
        if (!armed_) return;
        ::sigaction(SIGTERM, &previous_term_, nullptr);
        for (std::size_t i = 0; i < std::size(stray_signals); ++i) ::sigaction(stray_signals[i], &previous_stray_[i], nullptr);
    }

    bool worker_running() const override { return pid_ > 0; }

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
        (void)write_all(STDERR_FILENO, text.data(), text.size());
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
            context.board = board_ ? &*board_ : nullptr;
            pid = ::fork();
            if (pid == 0) {
                ::close(command_pipe[1]);
                ::close(result_pipe[0]);
                ::close(words_pipe[0]);
                for (const int fd : interrupt_pipe) {
                    if (fd >= 0) ::close(fd);
                }
                disarm_in_worker();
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
        unsigned char byte = 0;
        if (interrupt_pipe[0] < 0 || ::read(interrupt_pipe[0], &byte, 1) != 1) return false;
        interrupt_signal_ = byte;
        return true;
    }

    void stop_for_interrupt() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        stop_all(cause_text(signal_cause(interrupt_signal_)));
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
        if (WIFSIGNALED(status_)) return {signal_cause(WTERMSIG(status_)), 0};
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
    bool armed_ = false;
    struct sigaction previous_int_ {}, previous_term_ {}, previous_stray_[std::size(stray_signals)] {};
};

}  // namespace

namespace handover_platform {
namespace {
struct sigaction previous_int {}, previous_term {};

void on_stop_signal(int signal_number, siginfo_t* info, void*) {
    // A check that raises SIGTERM on itself ends the process as with any fatal signal.
    if (signal_number == SIGTERM && info != nullptr && info->si_pid == ::getpid() && check_tag() != 0) {
        on_fatal_signal(signal_number);
        return;
    }
    record_stop_signal(signal_number);
}
}  // namespace

bool make_wake() noexcept {
    if (wake_pipe[0] >= 0) return true;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    wake_pipe[0] = wake_pipe[1] = -1;
    return false;
}

void wake() noexcept {
    const char byte = 0;
    (void)!::write(wake_pipe[1], &byte, 1);  // a full pipe wakes the reader as well
}

void wait_for_wake(int timeout_ms) noexcept {
    pollfd wake{wake_pipe[0], POLLIN, 0};
    if (::poll(&wake, 1, timeout_ms) > 0) {
        // Bytes of earlier wake-ups only cost one more look.
        char bytes[256];
        while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }
}

void note_main_thread() noexcept { handover_reporter = ::pthread_self(); }

void arm_stop_signals() noexcept {
    struct sigaction action {};
    action.sa_sigaction = &on_stop_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_int);
    ::sigaction(SIGTERM, &action, &previous_term);
}

void disarm_stop_signals() noexcept {
    ::sigaction(SIGINT, &previous_int, nullptr);
    ::sigaction(SIGTERM, &previous_term, nullptr);
}

void write_to_standard_error(std::string_view text) noexcept {
    (void)write_all(STDERR_FILENO, text.data(), text.size());
}

void end_now(int status) noexcept { std::_Exit(status); }

}  // namespace handover_platform

std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext& context,
                                                     std::span<const CheckDescriptor> registry,
                                                     std::uint64_t concurrency) {
    const bool single_thread = has_one_thread();
    if (worker_start_for(single_thread, ::access(program_file, X_OK) == 0) == WorkerStart::NoWorker) return nullptr;
    auto launcher = std::make_unique<WorkerLauncher>(context, registry, single_thread, concurrency);
    if (launcher->start_error() != 0) {
        // The process limit, or no memory: the checks still run, as they would without
        // a worker.
        const std::string line = "warning: no worker process could be started (" +
                                 std::string(std::strerror(launcher->start_error())) +
                                 "); the checks run in this process\n";
        (void)write_all(STDERR_FILENO, line.data(), line.size());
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
        (void)write_all(STDERR_FILENO, not_a_worker_error.data(), not_a_worker_error.size());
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
    static const bool installed = (install_handlers(-1), true);
    (void)installed;
    std::vector<std::string_view> names;
    names.reserve(checks.size());
    for (const SelectedCheck& check : checks) names.push_back(check.descriptor->name);
    keep_in_process_names(std::move(names));
    return true;
}

}  // namespace brimlet::harness

// _exit goes to the system without running any code of the process, so a run in one
// process could not tell that a check called it, and would end with the status the
// check gave, 0 reading as success. The program's own definition comes first for the
// calls of the program and of the libraries it links, as with pthread_create (see
// core/src/thread_inheritance_posix.cpp); the C library's own calls (at the end of exit)
// do not come here. On a check thread of a run that keeps its checks in this process it
// hands the ending over like exit; everywhere else it goes on at once.
extern "C" void _exit(int status) {
    brimlet::harness::on_underscore_exit(status);
    if (brimlet::harness::next_exit != nullptr) brimlet::harness::next_exit(status);
    ::syscall(SYS_exit_group, status);
    for (;;) {
    }
}

// quick_exit does not tell its handlers the status it was given: the program's own
// definition, in front of the C library's as _exit is, notes it for them first.
extern "C" void quick_exit(int status) noexcept {
    brimlet::harness::quick_exit_status = status;
    if (brimlet::harness::next_quick_exit != nullptr) brimlet::harness::next_quick_exit(status);
    std::_Exit(status);
}
