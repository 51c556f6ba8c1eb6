// The handlers of ending/handlers.hpp on POSIX systems, and the handover's wake-up.
//
// Everything here but install_ending_handlers and the handover's waiting side may run in
// a signal handler, or in a handler that std::terminate or exit runs on a thread whose
// state is unknown (a stack overflowed, a heap broken). Those paths use only
// async-signal-safe calls (write, poll, sigaction, raise, pause, _Exit), allocate
// nothing, take no lock, and reach their state through the one object `state`, set up
// before the first check runs. terminate_detail, on the std::terminate path only, may
// allocate: the C++ runtime is still in charge there.
#include "ending/handlers.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <brimlet/capture.hpp>
#include "ending/ending_text.hpp"
#include "ending/fixed_text.hpp"
#include "ending/handover_slots.hpp"
#include "ending/last_words.hpp"

extern "C" void __interceptor__exit(int) __attribute__((weak));

namespace brimlet::harness {
namespace {

// What the handlers know, in one place. Written by install_ending_handlers (and the
// handover's note_main_thread) before any thread could end the process; read by the
// handlers on any thread.
struct HandlerState {
    EndingMode mode = EndingMode::OneProcess;
    int last_words_fd = -1;
    // The process the handlers were installed for (0 before): a process that a check
    // forks inherits them, and ends as it asks, without speaking for the check.
    pid_t process = 0;
    // Only the first ending of the process speaks.
    std::atomic<bool> spoken{false};
    // The handover's: the main thread sleeps in poll on this pipe, into which the
    // handlers write a byte. Made once and never closed: a thread abandoned by the run
    // may still write to it while the process ends.
    int wake_pipe[2] = {-1, -1};
    // The thread that takes the handovers; its own ending is a last report.
    pthread_t main_thread{};
};
constinit HandlerState state;

// The stack the handlers run on for the main thread, which runs checks too when a thread
// is refused for a limit. Check threads get one from their slot (run/check_thread.hpp).
char main_handler_stack[handler_stack_bytes];

bool in_handlers_process() noexcept { return ::getpid() == state.process; }

std::string_view own_output() noexcept {
    // A raw look at the thread's buffer: the shared pointer's count is not touched.
    const CaptureBuffer* buffer = current_capture_buffer();
    return buffer != nullptr ? buffer->unguarded_contents() : std::string_view{};
}

// Worker: the last words, through the pipe to the reporter.
void send_last_words(Ending ending, Cause cause, std::string_view detail = {}) noexcept {
    if (state.spoken.exchange(true)) return;
    if (captured_output_released()) ending = Ending::Uncatchable;
    (void)write_last_words(
        [](const void* data, std::size_t size) noexcept { return write_whole(state.last_words_fd, data, size); },
        check_tag(), ending, cause, detail, own_output());
}

// One process, when nothing can be handed over: the last report, written here, then the
// failure status. Returns for a thread of no check and for a stop that cannot be caught,
// which keeps its own report and the abort.
void last_report(const EndingFacts& facts) noexcept {
    const std::string_view* name = in_process_check_name(check_tag());
    if (name == nullptr || captured_output_released() || state.spoken.exchange(true)) return;
    const std::string_view output = own_output();
    (void)write_whole(STDOUT_FILENO, output.data(), output.size());
    constexpr std::string_view opening = "\nerror: the check `";
    (void)write_whole(STDERR_FILENO, opening.data(), opening.size());
    (void)write_whole(STDERR_FILENO, name->data(), name->size());
    FixedText text;
    text.put("`");
    put_ending_predicate(text, facts);
    text.put("; the remaining checks were not run\n");
    (void)write_whole(STDERR_FILENO, text.view().data(), text.view().size());
    ::_Exit(101);
}

// One process: a thread of this run's checks, or of none (a static initialiser's, a
// plain std::thread's: the main thread then finds the check it belongs to), hands over
// while a run waits; the main thread reports its own ending itself.
bool can_hand_over() noexcept {
    return in_process_tag_known(check_tag()) && handover_armed() &&
           !::pthread_equal(::pthread_self(), state.main_thread);
}

// Never returns once the handover is made; returns when it cannot be.
void hand_over(const EndingFacts& facts) noexcept {
    if (!can_hand_over() || !record_handover(facts)) return;
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) ::pause();
}

// Every ending but exit's, told once in the mode of this process. Returns when it was
// not this process's to tell (a forked child's, a thread of no check's last report),
// and the caller lets the process end as it would have.
void process_ends(const EndingFacts& facts) noexcept {
    if (!in_handlers_process()) return;
    switch (state.mode) {
        case EndingMode::Worker: send_last_words(*facts.ending, facts.cause, facts.detail); return;
        case EndingMode::OneProcess:
            hand_over(facts);
            last_report(facts);
            return;
    }
}

void on_fatal_signal(int signal_number) {
    process_ends({Ending::Signal, Cause::signal(signal_number), std::nullopt, {}});
    // The default action ends the process with this signal, as the reporter expects.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void on_terminate() {
    const std::string detail = terminate_detail();
    process_ends({Ending::Terminate, Cause::signal(SIGABRT), std::nullopt, detail});
    std::abort();
}

// Runs first among the exit handlers (the last one registered), on the thread that called
// exit. In a worker, the last words go and the worker ends at once with the same status,
// rather than destroying the statics under checks that still run beside it.
void when_exiting(int status, void*) {
    if (!in_handlers_process()) return;
    const EndingFacts facts{Ending::Exit, {}, status, {}};
    if (state.mode == EndingMode::Worker) {
        send_last_words(Ending::Exit, {});
        ::_Exit(status);
    }
    if (can_hand_over()) {
        // Registered again first: another check thread that calls exit meanwhile finds
        // this handler next, not the static destructors.
        ::on_exit(&when_exiting, nullptr);
        hand_over(facts);
    }
    // The program's own end goes on as usual after a last report that did not apply.
    last_report(facts);
}

// The status a thread gave quick_exit (see quick_exit at the end of this file), which
// the handlers quick_exit runs are not told.
thread_local std::optional<int> quick_exit_status;

void on_quick_exit() { process_ends({Ending::QuickExit, {}, quick_exit_status, {}}); }

// A check thread's _exit (see _exit at the end of this file): in one process, handed
// over or named like exit; in a worker nothing, since the reporter reads the status.
void on_underscore_exit(int status) noexcept {
    if (check_tag() == 0 || state.mode != EndingMode::OneProcess || !in_handlers_process()) return;
    const EndingFacts facts{Ending::UnderscoreExit, {}, status, {}};
    hand_over(facts);
    last_report(facts);
}

// What _exit goes on to: a sanitizer's interceptor, by its own name (linked into the
// program it gives way to ours and the search below would skip it), which checks for
// leaks first, or the next definition, the C library's. Found during the program's
// start, where the search is safe; before that, or where none is found, the system call
// ends the process. quick_exit's next definition is found the same way.
using ExitFunction = void (*)(int);
ExitFunction find_next_exit() noexcept {
    if (&__interceptor__exit != nullptr) return &__interceptor__exit;
    return reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "_exit"));
}
const ExitFunction next_exit = find_next_exit();
const ExitFunction next_quick_exit = reinterpret_cast<ExitFunction>(::dlsym(RTLD_NEXT, "quick_exit"));

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGTERM};

// The handover's stop from outside: SIGINT and SIGTERM while a run in one process waits.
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

bool write_whole(std::intptr_t channel, const void* data, std::size_t size) noexcept {
    const int fd = static_cast<int>(channel);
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

void install_ending_handlers(EndingMode mode, std::intptr_t last_words) {
    // Once per process; a worker forked from a process that had them installed for a
    // run of its own installs them for itself.
    if (state.process == ::getpid()) return;
    state.mode = mode;
    state.last_words_fd = static_cast<int>(last_words);
    state.spoken = false;
    state.process = ::getpid();
    stack_t stack{};
    stack.ss_sp = main_handler_stack;
    stack.ss_size = sizeof main_handler_stack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : fatal_signals) {
        // In one process a SIGTERM comes from outside far more often than from a check,
        // and keeps its default (a run that waits takes it through the handover).
        if (signal_number != SIGTERM || mode == EndingMode::Worker) ::sigaction(signal_number, &action, nullptr);
    }
    // Ctrl-C reaches the whole process group; the reporter alone answers it.
    if (mode == EndingMode::Worker) ::signal(SIGINT, SIG_IGN);
    std::set_terminate(&on_terminate);
    ::on_exit(&when_exiting, nullptr);
    std::at_quick_exit(&on_quick_exit);
}

void end_worker_for_stop() noexcept {
    set_check_tag(0);
    send_last_words(Ending::Stop, {});
    ::_Exit(101);
}

namespace handover_platform {

bool make_wake() noexcept {
    if (state.wake_pipe[0] >= 0) return true;
    if (::pipe2(state.wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    state.wake_pipe[0] = state.wake_pipe[1] = -1;
    return false;
}

void wake() noexcept {
    const char byte = 0;
    (void)!::write(state.wake_pipe[1], &byte, 1);  // a full pipe wakes the reader as well
}

void wait_for_wake(int timeout_ms) noexcept {
    pollfd wake{state.wake_pipe[0], POLLIN, 0};
    if (::poll(&wake, 1, timeout_ms) > 0) {
        // Bytes of earlier wake-ups only cost one more look.
        char bytes[256];
        while (::read(state.wake_pipe[0], bytes, sizeof bytes) > 0) {
        }
    }
}

void note_main_thread() noexcept { state.main_thread = ::pthread_self(); }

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

void write_to_standard_error(std::string_view text) noexcept { (void)write_whole(STDERR_FILENO, text.data(), text.size()); }

void end_now(int status) noexcept { std::_Exit(status); }

}  // namespace handover_platform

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
