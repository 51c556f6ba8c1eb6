// The handlers of ending/handlers.hpp on Windows, and the handover's wake-up.
//
// What ends a process on Windows, and what catches it here, on the check's own thread:
// - a hardware exception nobody handles (access violation, illegal instruction,
//   division by zero, ...): the process's unhandled-exception filter. A stack overflow
//   is taken earlier, by a vectored handler, because the search for a frame handler
//   and the filter need more stack than is left then (under Wine the thread is killed
//   outright when the search runs out of it); check threads also ask the system to keep
//   64 KiB in reserve for that moment (SetThreadStackGuarantee).
// - abort(), and raise() of SIGABRT or SIGTERM: the C runtime's signal handlers (nothing
//   outside the process can send those on Windows). SIGSEGV, SIGILL and SIGFPE keep the
//   runtime's default: a handler for them would take the hardware exceptions before
//   the filter, which names them better.
// - std::terminate: the terminate handler.
// - exit(): an exit handler, run by exit on the thread that called it. The C runtime
//   hands exit handlers no status; the program's calls of exit, which go through its
//   import table, note it on their thread first.
// - _exit() and ExitProcess go straight to the system: no code of the process runs on
//   the way. In a worker the reporter reads the status they gave; in one process the
//   program's calls of them, which go through its import table too, are caught there.
//
// In a worker the handlers write the last words (check tag, ending, what ended it, the
// check's output) to their pipe and end the process at once with TerminateProcess: the
// exception's code, 3 (the C runtime's abort status) for a signal or std::terminate, the
// status given to exit. The reporter reports the check failed with the texts the POSIX
// reporter gives, the cause as Windows names it ("exception 0xC0000005 (access
// violation)", "signal 22 (SIGABRT)"), and an exit status of the exception kind that no
// handler spoke for is named as that exception.
//
// With --force-run-in-process every check runs in this process. While a run waits for
// its checks, the handlers of a check's thread hand the ending over to the main thread
// and park (handover.hpp): the check is reported failed, the documents are closed and
// the program ends with 101. Ctrl-C and Ctrl-Break stop such a run too. The main
// thread's own ending, or one outside the run, gets the last report: the check's
// captured output, a line that names it, and 101, never a success.
//
// Ctrl-C and Ctrl-Break reach every process of the console: the worker ignores them,
// and the reporter kills it and reports the checks it ran as stopped.
//
// Only the first ending speaks; a thread that ends the process while another one writes
// the last words or report waits for it. They are built in buffers made beforehand (so
// the one ending that speaks needs little stack) and written with WriteFile: no
// allocation (but for the terminate handler's detail), no lock, nothing that could wait
// for a thread that has been stopped in the middle of its work. A stop that cannot be
// caught keeps its own report and the abort (exit status 3).
//
// Everything here but install_ending_handlers and the handover's waiting side may run on
// a thread that is ending the process, in whatever state it is in: the state is set up
// before the first check runs, and the text of the one ending that speaks is built in a
// buffer made beforehand.
#include "ending/handlers.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <brimlet/capture.hpp>
#include "ending/ending_text.hpp"
#include "ending/fixed_text.hpp"
#include "ending/handover_slots.hpp"
#include "ending/last_words.hpp"

// The import table's entries for the C runtime's exit and _exit and the system's
// ExitProcess, through which every call of them in the program goes (_Exit calls _exit;
// the C runtime's own calls of ExitProcess go through its table, not this one).
extern "C" void (*__imp_exit)(int);
extern "C" void (*__imp__exit)(int);
extern "C" void(WINAPI* __imp_ExitProcess)(UINT);

namespace brimlet::harness {
namespace {

// The status of a process that abort() ended, as the C runtime sets it.
constexpr UINT abort_status = 3;


// In a worker: the pipe of the last words.
using ExitFunction = void (*)(int);
using ExitProcessFunction = void(WINAPI*)(UINT);

// What the handlers know, in one place: written by install_ending_handlers (and the
// handover's note_main_thread) before any thread could end the process.
struct HandlerState {
    EndingMode mode = EndingMode::OneProcess;
    bool installed = false;
    // In a worker: the pipe of the last words.
    HANDLE last_words_pipe = nullptr;
    std::atomic<DWORD> ending_thread{0};  // the thread whose ending speaks
    // The thread that runs the handover's loop; its own ending is reported directly.
    std::atomic<DWORD> main_thread{0};
    HANDLE wake_event = nullptr;  // auto-reset: a wake before the wait is kept for it
    LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
    std::terminate_handler previous_terminate = nullptr;
    // What the import table's entries held before they were routed here.
    ExitFunction runtime_exit = nullptr;
    ExitFunction runtime_underscore_exit = nullptr;
    ExitProcessFunction system_exit_process = nullptr;
};
constinit HandlerState state;

bool write_handle(HANDLE handle, const void* data, std::size_t size) noexcept {
    return write_whole(reinterpret_cast<std::intptr_t>(handle), data, size);
}

void write_all(DWORD which, std::string_view bytes) noexcept {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    (void)write_handle(handle, bytes.data(), bytes.size());
}

// What ended the process, for the last words or the report's line.
struct WhatEnded {
    enum class Kind { Exception, Signal, Terminate, Exit, UnderscoreExit } kind;
    std::uint32_t code = 0;
    bool known_status = false;
    int status = 0;
    const char* function = "_exit";  // for UnderscoreExit: "_exit" or "ExitProcess"
};

Cause cause_of(const WhatEnded& ending) noexcept {
    switch (ending.kind) {
        case WhatEnded::Kind::Exception: return {Cause::Kind::Exception, ending.code};
        case WhatEnded::Kind::Signal: return {Cause::Kind::Signal, ending.code};
        // std::terminate ends by the abort.
        case WhatEnded::Kind::Terminate: return Cause::signal(SIGABRT);
        default: return {};
    }
}

// The facts of the shared text (ending/ending_text.hpp) for `ending`.
EndingFacts facts_of(const WhatEnded& ending, std::string_view terminate_detail = {}) noexcept {
    EndingFacts facts;
    facts.cause = cause_of(ending);
    if (ending.known_status) facts.status = ending.status;
    switch (ending.kind) {
        case WhatEnded::Kind::Exception:
        case WhatEnded::Kind::Signal: facts.ending = Ending::Signal; break;
        case WhatEnded::Kind::Terminate:
            facts.ending = Ending::Terminate;
            facts.detail = terminate_detail;
            break;
        case WhatEnded::Kind::Exit: facts.ending = Ending::Exit; break;
        case WhatEnded::Kind::UnderscoreExit:
            facts.ending = Ending::UnderscoreExit;
            facts.detail = ending.function;
            break;
    }
    return facts;
}

// Only the first ending of the process speaks: true for it. A later ending of the same
// thread (an exit whose status is not known runs on) goes on to end the process; another
// thread's waits for the first to end it.
bool claim_ending() noexcept {
    DWORD first = 0;
    const DWORD self = ::GetCurrentThreadId();
    if (state.ending_thread.compare_exchange_strong(first, self)) return true;
    if (first != self) ::Sleep(INFINITE);
    return false;
}

// What the first ending's words and report are built in: not on the stack, of which a
// thread that overflowed its own has little left (Wine leaves it a page or less, and ends
// the thread outright when the handler needs more).
FixedText ending_line;

// In a worker: writes the last words and ends the process. Elsewhere returns.
void send_last_words(const WhatEnded& ending, std::string_view terminate_detail = {}) noexcept {
    if (state.last_words_pipe == nullptr || !claim_ending()) return;
    Ending kind = Ending::Signal;
    UINT status = abort_status;
    switch (ending.kind) {
        case WhatEnded::Kind::Exception: status = ending.code; break;
        case WhatEnded::Kind::Signal: break;
        case WhatEnded::Kind::Terminate: kind = Ending::Terminate; break;
        case WhatEnded::Kind::Exit:
        case WhatEnded::Kind::UnderscoreExit:
            kind = Ending::Exit;
            status = static_cast<UINT>(ending.status);
            break;
    }
    if (captured_output_released()) kind = Ending::Uncatchable;
    std::string_view output;
    // A raw look at the thread's buffer: the shared pointer's count is not touched.
    if (const CaptureBuffer* buffer = current_capture_buffer()) output = buffer->unguarded_contents();
    (void)write_last_words([](const void* data, std::size_t size) noexcept {
        return write_handle(state.last_words_pipe, data, size);
    }, check_tag(), kind, cause_of(ending), ending.kind == WhatEnded::Kind::Terminate ? terminate_detail : std::string_view{}, output);
    // An exit whose status is not known goes on to end the process with it.
    if (ending.kind == WhatEnded::Kind::Exit && !ending.known_status) return;
    ::TerminateProcess(::GetCurrentProcess(), status);
    ::ExitProcess(status);
}

// In one process, when the calling thread works for a check and no stop that cannot be
// caught is under way: writes the check's captured output on standard output, the line
// naming it on standard error, and ends the process with 101. Otherwise returns.
void last_report(const WhatEnded& ending) noexcept {
    const std::string_view* name = in_process_check_name(check_tag());
    if (name == nullptr || captured_output_released() || !claim_ending()) return;
    if (const CaptureBuffer* buffer = current_capture_buffer()) write_all(STD_OUTPUT_HANDLE, buffer->unguarded_contents());
    write_all(STD_ERROR_HANDLE, "\nerror: the check `");
    write_all(STD_ERROR_HANDLE, *name);
    FixedText& text = ending_line;
    text.put("`");
    put_ending_predicate(text, facts_of(ending));
    text.put("; the remaining checks were not run\n");
    write_all(STD_ERROR_HANDLE, text.view());
    ::TerminateProcess(::GetCurrentProcess(), 101);
    ::ExitProcess(101);
}


// In one process, while a run waits for handovers, on a thread of one of its checks or
// of none: hands the ending over to the main thread and parks for good. Returns when
// it cannot.
void hand_over(const WhatEnded& ending, std::string_view detail = {}) noexcept {
    if (state.last_words_pipe != nullptr || !in_process_tag_known(check_tag())) return;
    if (!handover_armed() || ::GetCurrentThreadId() == state.main_thread.load()) return;
    if (!record_handover(facts_of(ending, detail))) return;
    for (;;) ::Sleep(INFINITE);
}

// Every ending but exit's, told once in the mode of this process. Returns when it was
// not this process's to tell (a thread of no check's last report), and the caller lets
// the process end as it would have.
void process_ends(const WhatEnded& ending, std::string_view detail = {}) noexcept {
    switch (state.mode) {
        case EndingMode::Worker: send_last_words(ending, detail); return;
        case EndingMode::OneProcess:
            hand_over(ending, detail);
            last_report(ending);
            return;
    }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    process_ends({WhatEnded::Kind::Exception, static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode)});
    return state.previous_filter != nullptr ? state.previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* pointers) {
    const auto code = static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode);
    if (code == EXCEPTION_STACK_OVERFLOW) process_ends({WhatEnded::Kind::Exception, code});
    return EXCEPTION_CONTINUE_SEARCH;
}

constexpr int fatal_signals[] = {SIGABRT, SIGTERM};

void on_fatal_signal(int signal_number) {
    // The C runtime resets the signal's action before calling its handler: set again,
    // another check that aborts while this thread is parked is caught too.
    std::signal(signal_number, &on_fatal_signal);
    process_ends({WhatEnded::Kind::Signal, static_cast<std::uint32_t>(signal_number)});
    // Not a check's doing, or a stop that cannot be caught: the C runtime's own end
    // (for abort, exit status 3).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void on_terminate() {
    const std::string detail = terminate_detail();
    process_ends({WhatEnded::Kind::Terminate}, detail);
    if (state.previous_terminate != nullptr) state.previous_terminate();
    std::abort();
}

// The status a thread asked exit for. The C runtime hands its exit handlers none, so the
// program's calls of exit, which all go through its import table, are routed through
// remember_exit_status first.
thread_local bool exit_status_known = false;
thread_local int exit_status = 0;

[[noreturn]] void remember_exit_status(int status) {
    exit_status = status;
    exit_status_known = true;
    // The handover parks the thread here, before the C runtime's exit takes its lock,
    // which the main thread's own use of exit handlers would then wait for.
    WhatEnded ending{WhatEnded::Kind::Exit};
    ending.known_status = true;
    ending.status = status;
    hand_over(ending);
    state.runtime_exit(status);
    std::_Exit(status);
}

// _exit and ExitProcess go to the system without running any code of the process, so a
// run in one process could not tell that a check called them, and would end with the
// status the check gave, 0 reading as success. On a check thread of such a run they are
// handed over or named like exit; in a worker the reporter reads the status, and
// everywhere else they go straight on.
void note_direct_end(const char* function, int status) noexcept {
    if (state.last_words_pipe != nullptr || check_tag() == 0) return;
    WhatEnded ending{WhatEnded::Kind::UnderscoreExit};
    ending.known_status = true;
    ending.status = status;
    ending.function = function;
    hand_over(ending);
    last_report(ending);
}


[[noreturn]] void on_underscore_exit(int status) {
    note_direct_end("_exit", status);
    state.runtime_underscore_exit(status);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) ::Sleep(INFINITE);
}

[[noreturn]] void WINAPI on_exit_process(UINT status) {
    note_direct_end("ExitProcess", static_cast<int>(status));
    state.system_exit_process(status);
    ::TerminateProcess(::GetCurrentProcess(), status);
    for (;;) ::Sleep(INFINITE);
}

// Points the program's import-table entry `entry` at `replacement`; left as it is when
// the table cannot be written.
template <class Function>
void route_through_import_table(Function* entry, Function replacement) {
    DWORD protection = 0;
    if (!::VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) return;
    *entry = replacement;
    ::VirtualProtect(entry, sizeof *entry, protection, &protection);
}

// Exit handlers run in the reverse order of their registration: this one, registered
// before the run, comes before the destructors of the statics made before it.
// An exit that did not come through the import table (from another module) is not
// handed over: the thread would park holding the C runtime's exit lock.
void when_exiting() {
    WhatEnded ending{WhatEnded::Kind::Exit};
    ending.known_status = exit_status_known;
    ending.status = exit_status;
    if (state.mode == EndingMode::Worker) {
        send_last_words(ending);
    } else {
        last_report(ending);
    }
}

void install_handlers() noexcept {
    if (std::exchange(state.installed, true)) return;
    {
        state.previous_filter = ::SetUnhandledExceptionFilter(&on_unhandled_exception);
        ::AddVectoredExceptionHandler(1, &on_stack_overflow);
        for (const int signal_number : fatal_signals) std::signal(signal_number, &on_fatal_signal);
        state.previous_terminate = std::set_terminate(&on_terminate);
        std::atexit(&when_exiting);
        // What the entries held is kept first: a call through one of them as it changes
        // finds its way on.
        state.runtime_exit = __imp_exit;
        state.runtime_underscore_exit = __imp__exit;
        state.system_exit_process = __imp_ExitProcess;
        route_through_import_table<ExitFunction>(&__imp_exit, &remember_exit_status);
        route_through_import_table<ExitFunction>(&__imp__exit, &on_underscore_exit);
        route_through_import_table<ExitProcessFunction>(&__imp_ExitProcess, &on_exit_process);
    }
}

// The console's control events (Ctrl-C, Ctrl-Break), as the C runtime names them; 0 for
// the console closing, a log-off, a shut-down: the usual end.
int signal_of_control_event(DWORD event) noexcept {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return 0;
    }
}

// A worker ignores them: the console sends them to every process attached to it, and the
// reporter answers them for the whole run.
BOOL WINAPI ignore_console_interrupt(DWORD event) { return signal_of_control_event(event) != 0 ? TRUE : FALSE; }

}  // namespace

bool write_whole(std::intptr_t channel, const void* data, std::size_t size) noexcept {
    const HANDLE handle = reinterpret_cast<HANDLE>(channel);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD piece = size > 65536 ? 65536 : static_cast<DWORD>(size);
        if (!::WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

void install_ending_handlers(EndingMode mode, std::intptr_t last_words) {
    state.mode = mode;
    if (mode == EndingMode::Worker) {
        state.last_words_pipe = reinterpret_cast<HANDLE>(last_words);
        ::SetConsoleCtrlHandler(&ignore_console_interrupt, TRUE);
    }
    install_handlers();
}

void end_worker_for_stop() noexcept {
    set_check_tag(0);
    (void)claim_ending();
    (void)write_last_words([](const void* data, std::size_t size) noexcept {
        return write_handle(state.last_words_pipe, data, size);
    }, 0, Ending::Stop, {}, {}, {});
    ::TerminateProcess(::GetCurrentProcess(), 101);
    ::ExitProcess(101);
}

namespace handover_platform {
namespace {

BOOL WINAPI on_console_stop(DWORD event) {
    const int signal_number = signal_of_control_event(event);
    if (signal_number == 0) return FALSE;
    record_stop_signal(signal_number);
    return TRUE;
}
}  // namespace

bool make_wake() noexcept {
    if (state.wake_event == nullptr) state.wake_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return state.wake_event != nullptr;
}

void wake() noexcept { ::SetEvent(state.wake_event); }

void wait_for_wake(int timeout_ms) noexcept {
    ::WaitForSingleObject(state.wake_event, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
}

void note_main_thread() noexcept { state.main_thread = ::GetCurrentThreadId(); }

void arm_stop_signals() noexcept { ::SetConsoleCtrlHandler(&on_console_stop, TRUE); }
void disarm_stop_signals() noexcept { ::SetConsoleCtrlHandler(&on_console_stop, FALSE); }

void write_to_standard_error(std::string_view text) noexcept { write_all(STD_ERROR_HANDLE, text); }

void end_now(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace handover_platform

}  // namespace brimlet::harness
