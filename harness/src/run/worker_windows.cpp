// Checks in a worker process on Windows, as on POSIX systems (see worker_posix.cpp for
// the design): the process the user started stays the reporter, and a check that ends
// its process ends only its worker, which is replaced for the checks not yet finished.
//
// Starting the worker. Windows cannot copy a process, so the reporter starts the program
// again (its own file, GetModuleFileNameW, and its command line, GetCommandLineW), which
// runs the program's static initialisers again and then, told by BRIMLET_WORKER_PIPES
// in its environment, runs the checks it is sent rather than a report of its own. The
// worker inherits exactly its three pipe ends and copies of the standard handles, named
// in a handle list (STARTUPINFOEXW), so that no other handle of the reporter leaks into
// it; it makes them non-inheritable at once, so that a process a check starts gets none.
//
// Waiting. The commands go through an anonymous pipe; the results and the last words
// come through named pipes whose reporter ends are overlapped. The reporter keeps one
// read pending on each and waits with WaitForMultipleObjects on their events, the
// worker's process handle and the run loop's deadline: no thread of its own, no polling
// beyond the brief look before blocking that the POSIX reporter makes too
// (brief_spin.hpp), and the order of events as poll gives it there (last words, results,
// the death). Reader threads would do too, but would have to be stopped in the middle of
// a read at the end of every run, and would hand every result over once more.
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
#include "run/worker.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include "io/wide_text.hpp"
#include "run/brief_spin.hpp"
#include "ending/fixed_text.hpp"
#include "run/handover.hpp"
#include "run/worker_loop.hpp"
#include "run/worker_protocol.hpp"
#include "run/worker_runs.hpp"

// The import table's entries for the C runtime's exit and _exit and the system's
// ExitProcess, through which every call of them in the program goes (_Exit calls _exit;
// the C runtime's own calls of ExitProcess go through its table, not this one).
extern "C" void (*__imp_exit)(int);
extern "C" void (*__imp__exit)(int);
extern "C" void(WINAPI* __imp_ExitProcess)(UINT);

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// The status of a process that abort() ended, as the C runtime sets it.
constexpr UINT abort_status = 3;

// ---- The handlers ---------------------------------------------------------------

// In a worker: the pipe of the last words.
HANDLE last_words_pipe = nullptr;
std::atomic<DWORD> ending_thread{0};  // the thread whose ending speaks

bool write_handle(HANDLE handle, const void* data, std::size_t size) noexcept {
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
        case WhatEnded::Kind::Terminate: return {Cause::Kind::Signal, static_cast<std::uint32_t>(SIGABRT)};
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
    if (ending_thread.compare_exchange_strong(first, self)) return true;
    if (first != self) ::Sleep(INFINITE);
    return false;
}

// What the first ending's words and report are built in: not on the stack, of which a
// thread that overflowed its own has little left (Wine leaves it a page or less, and ends
// the thread outright when the handler needs more).
FixedText ending_line;

// In a worker: writes the last words and ends the process. Elsewhere returns.
void send_last_words(const WhatEnded& ending, std::string_view terminate_detail = {}) noexcept {
    if (last_words_pipe == nullptr || !claim_ending()) return;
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
        return write_handle(last_words_pipe, data, size);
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

// The thread that runs the handover's loop (handover.hpp); its own ending is reported
// directly.
std::atomic<DWORD> handover_reporter{0};

// In one process, while a run waits for handovers, on a thread of one of its checks or
// of none: hands the ending over to the main thread and parks for good. Returns when
// it cannot.
void hand_over(const WhatEnded& ending, std::string_view detail = {}) noexcept {
    if (last_words_pipe != nullptr || !in_process_tag_known(check_tag())) return;
    if (!handover_armed() || ::GetCurrentThreadId() == handover_reporter.load()) return;
    if (!record_handover(facts_of(ending, detail))) return;
    for (;;) ::Sleep(INFINITE);
}

void process_ends(const WhatEnded& ending) noexcept {
    hand_over(ending);
    send_last_words(ending);
    last_report(ending);
}

LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    process_ends({WhatEnded::Kind::Exception, static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode)});
    return previous_filter != nullptr ? previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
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

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
    const std::string detail = terminate_detail();
    hand_over({WhatEnded::Kind::Terminate}, detail);
    if (last_words_pipe != nullptr) send_last_words({WhatEnded::Kind::Terminate}, detail);
    last_report({WhatEnded::Kind::Terminate});
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

// The status a thread asked exit for. The C runtime hands its exit handlers none, so the
// program's calls of exit, which all go through its import table, are routed through
// remember_exit_status first.
thread_local bool exit_status_known = false;
thread_local int exit_status = 0;
using ExitFunction = void (*)(int);
ExitFunction runtime_exit = nullptr;

[[noreturn]] void remember_exit_status(int status) {
    exit_status = status;
    exit_status_known = true;
    // The handover parks the thread here, before the C runtime's exit takes its lock,
    // which the main thread's own use of exit handlers would then wait for.
    WhatEnded ending{WhatEnded::Kind::Exit};
    ending.known_status = true;
    ending.status = status;
    hand_over(ending);
    runtime_exit(status);
    std::_Exit(status);
}

// _exit and ExitProcess go to the system without running any code of the process, so a
// run in one process could not tell that a check called them, and would end with the
// status the check gave, 0 reading as success. On a check thread of such a run they are
// handed over or named like exit; in a worker the reporter reads the status, and
// everywhere else they go straight on.
void note_direct_end(const char* function, int status) noexcept {
    if (last_words_pipe != nullptr || check_tag() == 0) return;
    WhatEnded ending{WhatEnded::Kind::UnderscoreExit};
    ending.known_status = true;
    ending.status = status;
    ending.function = function;
    hand_over(ending);
    last_report(ending);
}

ExitFunction runtime_underscore_exit = nullptr;
using ExitProcessFunction = void(WINAPI*)(UINT);
ExitProcessFunction system_exit_process = nullptr;

[[noreturn]] void on_underscore_exit(int status) {
    note_direct_end("_exit", status);
    runtime_underscore_exit(status);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    for (;;) ::Sleep(INFINITE);
}

[[noreturn]] void WINAPI on_exit_process(UINT status) {
    note_direct_end("ExitProcess", static_cast<int>(status));
    system_exit_process(status);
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
    send_last_words(ending);
    last_report(ending);
}

void install_handlers() {
    static const bool installed = [] {
        previous_filter = ::SetUnhandledExceptionFilter(&on_unhandled_exception);
        ::AddVectoredExceptionHandler(1, &on_stack_overflow);
        for (const int signal_number : fatal_signals) std::signal(signal_number, &on_fatal_signal);
        previous_terminate = std::set_terminate(&on_terminate);
        std::atexit(&when_exiting);
        // What the entries held is kept first: a call through one of them as it changes
        // finds its way on.
        runtime_exit = __imp_exit;
        runtime_underscore_exit = __imp__exit;
        system_exit_process = __imp_ExitProcess;
        route_through_import_table<ExitFunction>(&__imp_exit, &remember_exit_status);
        route_through_import_table<ExitFunction>(&__imp__exit, &on_underscore_exit);
        route_through_import_table<ExitProcessFunction>(&__imp_ExitProcess, &on_exit_process);
        return true;
    }();
    (void)installed;
}

// ---- Ctrl-C and Ctrl-Break --------------------------------------------------------

// The console's control events are what SIGINT and SIGTERM are on POSIX systems: the way
// a user or a test runner stops a run from outside. The console sends them to every
// process attached to it, so the worker ignores them and the reporter answers them for
// the whole run, named as the C runtime names them ("signal 2 (SIGINT)", "signal 21
// (SIGBREAK)"). The system calls the handlers on a thread of its own.

std::atomic<int> interrupt_signal{0};
HANDLE interrupt_event = nullptr;  // the reporter waits on it; made once, never closed

int signal_of_control_event(DWORD event) noexcept {
    switch (event) {
        case CTRL_C_EVENT: return SIGINT;
        case CTRL_BREAK_EVENT: return SIGBREAK;
        default: return 0;  // the console closing, a log-off, a shut-down: the usual end
    }
}

BOOL WINAPI on_console_interrupt(DWORD event) {
    const int signal_number = signal_of_control_event(event);
    if (signal_number == 0) return FALSE;
    int none = 0;
    (void)interrupt_signal.compare_exchange_strong(none, signal_number);
    ::SetEvent(interrupt_event);
    return TRUE;
}

BOOL WINAPI ignore_console_interrupt(DWORD event) { return signal_of_control_event(event) != 0 ? TRUE : FALSE; }

// ---- The worker's side ----------------------------------------------------------

class WindowsChannels final : public WorkerChannels {
public:
    WindowsChannels(HANDLE commands, HANDLE results) noexcept : commands_(commands), results_(results) {}

    std::size_t read_commands(char* into, std::size_t size) noexcept override {
        DWORD count = 0;
        if (!::ReadFile(commands_, into, static_cast<DWORD>(size), &count, nullptr)) return 0;
        return count;
    }
    bool commands_waiting() noexcept override {
        DWORD available = 0;
        // A pipe whose writer has gone does not wait either: the read sees its end.
        return !::PeekNamedPipe(commands_, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    bool write_results(std::string_view bytes) noexcept override {
        return write_handle(results_, bytes.data(), bytes.size());
    }
    [[noreturn]] void end_for_stop() noexcept override {
        set_check_tag(0);
        (void)claim_ending();
        (void)write_last_words([](const void* data, std::size_t size) noexcept {
            return write_handle(last_words_pipe, data, size);
        }, 0, Ending::Stop, {}, {}, {});
        ::TerminateProcess(::GetCurrentProcess(), 101);
        ::ExitProcess(101);
    }

private:
    HANDLE commands_, results_;
};

// ---- The reporter's side --------------------------------------------------------

std::wstring wide_setting_name() { return wide_from_utf8(worker_pipes_setting); }

// An exit status of the exception kind (severity "error" in its top bits) is how a
// process ends that no handler of ours ended (a thread of no check, or Wine's end of a
// thread without stack).
Cause exception_cause(DWORD status) {
    if ((status & 0xF0000000u) != 0xC0000000u) return {};
    return {Cause::Kind::Exception, status};
}

// One reporter end of a named pipe, read with one overlapped read pending at a time.
class PipeReader {
public:
    enum class Read { Bytes, NotYet, Ended };

    PipeReader() = default;
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { close(); }

    void open(HANDLE pipe, HANDLE event) {
        pipe_ = pipe;
        event_ = event;
    }
    bool is_open() const { return pipe_ != nullptr; }
    HANDLE event() const { return event_; }

    // Starts a read unless one is pending; false once the pipe has ended.
    bool start() {
        if (pending_) return true;
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_;
        ::ResetEvent(event_);
        if (::ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &overlapped_) || ::GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
            return true;
        }
        return false;
    }

    // The pending read's end; `wait` waits for it.
    Read finish(bool wait, std::string_view& bytes) {
        DWORD count = 0;
        if (!::GetOverlappedResult(pipe_, &overlapped_, &count, wait ? TRUE : FALSE)) {
            if (::GetLastError() == ERROR_IO_INCOMPLETE) return Read::NotYet;
            pending_ = false;
            return Read::Ended;
        }
        pending_ = false;
        bytes = std::string_view(buffer_, count);
        return Read::Bytes;
    }

    // Takes what a signalled event brought; false once the pipe has ended.
    template <class Take>
    bool take_signalled(Take take) {
        std::string_view bytes;
        switch (finish(false, bytes)) {
            case Read::NotYet: return true;
            case Read::Ended: return false;
            case Read::Bytes: take(bytes); return true;
        }
        return true;
    }

    // Reads to the end: every writer has gone.
    template <class Take>
    void drain(Take take) {
        while (is_open() && start()) {
            std::string_view bytes;
            if (finish(true, bytes) == Read::Ended) break;
            take(bytes);
        }
        close();
    }

    void close() {
        if (pipe_ == nullptr) return;
        if (pending_) {
            // The buffer stays in use until the read is known to be over.
            ::CancelIoEx(pipe_, &overlapped_);
            DWORD count = 0;
            (void)::GetOverlappedResult(pipe_, &overlapped_, &count, TRUE);
            pending_ = false;
        }
        ::CloseHandle(pipe_);
        ::CloseHandle(event_);
        pipe_ = event_ = nullptr;
    }

private:
    HANDLE pipe_ = nullptr;
    HANDLE event_ = nullptr;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char buffer_[65536];
};

// A pipe whose reporter end is read overlapped and whose worker end is inheritable.
struct InboundPipe {
    HANDLE reporter = nullptr;
    HANDLE worker = nullptr;
};

std::optional<InboundPipe> make_inbound_pipe(const wchar_t* role) {
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\brimlet-worker-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(made++) + L"-" + role;
    InboundPipe pipe;
    pipe.reporter = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       65536, 65536, 0, nullptr);
    if (pipe.reporter == INVALID_HANDLE_VALUE) return std::nullopt;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    pipe.worker = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    if (pipe.worker == INVALID_HANDLE_VALUE) {
        ::CloseHandle(pipe.reporter);
        return std::nullopt;
    }
    return pipe;
}

// This program's own file.
std::wstring program_file() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// This process's environment with the worker's pipes named in it, as a block for
// CreateProcessW.
std::vector<wchar_t> worker_environment(const std::wstring& pipes) {
    const std::wstring prefix = wide_setting_name() + L"=";
    std::vector<wchar_t> block;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            if (text.size() >= prefix.size() && ::_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
            block.insert(block.end(), text.begin(), text.end());
            block.push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(strings);
    }
    const std::wstring setting = prefix + pipes;
    block.insert(block.end(), setting.begin(), setting.end());
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

class WorkerLauncher final : public WorkerRuns {
public:
    // The worker starts at once: made early in the run, its start overlaps the
    // reporter's own set-up (terminal, formatter, files).
    WorkerLauncher(const LaunchContext& context, std::span<const CheckDescriptor> registry)
        : WorkerRuns(context, registry) {
        (void)start_worker();
    }

    ~WorkerLauncher() override {
        if (armed_) ::SetConsoleCtrlHandler(&on_console_interrupt, FALSE);
        if (process_ == nullptr) return;
        flush_commands();
        // Checks abandoned by fail-fast or an output error end with the run. A worker
        // with nothing left ends by itself once its commands close; the run does not wait
        // for that.
        if (has_in_flight()) ::TerminateProcess(process_, 101);
        close_worker();
    }

    bool worker_running() const override { return process_ != nullptr; }

    void write_to_standard_error(std::string_view text) override { write_all(STD_ERROR_HANDLE, text); }

    void launch(std::uint64_t id, const SelectedCheck& check) override {
        arm();
        WorkerRuns::launch(id, check);
    }

    std::optional<CompletedCheck> next(std::optional<steady::time_point> deadline) override {
        for (;;) {
            if (has_ready()) return take_ready();
            DWORD timeout = INFINITE;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady::now());
                if (left.count() <= 0) return std::nullopt;
                timeout = static_cast<DWORD>(std::min<std::int64_t>(left.count(), 1 << 30));
            }
            flush_commands();
            if (process_ == nullptr) {
                // Nothing is running that could deliver (no worker could be made).
                if (!deadline) return std::nullopt;
                ::Sleep(timeout);
                continue;
            }
            HANDLE handles[4];
            DWORD count = 0;
            // In the order poll gives them on POSIX systems: an interrupt first, last
            // words before results, results before the death.
            const bool interruptible = armed_ && interrupt_event != nullptr;
            if (interruptible) handles[count++] = interrupt_event;
            const DWORD words_at = count;
            if (words_.is_open() && !words_.start()) words_.close();
            if (words_.is_open()) handles[count++] = words_.event();
            if (!results_.start()) {
                worker_died();
                continue;
            }
            const DWORD results_at = count;
            handles[count++] = results_.event();
            handles[count++] = process_;
            DWORD woken = WAIT_TIMEOUT;
            if (!spin_.look([&] { return (woken = ::WaitForMultipleObjects(count, handles, FALSE, 0)) != WAIT_TIMEOUT; })) {
                woken = ::WaitForMultipleObjects(count, handles, FALSE, timeout);
            }
            if (woken == WAIT_TIMEOUT) continue;
            spin_.saw_event();
            if (woken >= WAIT_OBJECT_0 + count) return std::nullopt;
            const DWORD which = woken - WAIT_OBJECT_0;
            if (which < words_at) {
                stop_for_interrupt();
            } else if (which < results_at) {
                if (!words_.take_signalled([&](std::string_view bytes) { take_words(bytes); })) words_.close();
            } else if (which == results_at) {
                if (!results_.take_signalled([&](std::string_view bytes) { take_results(bytes); })) worker_died();
            } else {
                worker_died();
            }
        }
    }

private:
    // Ctrl-C and Ctrl-Break stop the run from its first check on; before it they keep
    // their usual effect.
    void arm() {
        if (armed_) return;
        if (interrupt_event == nullptr) interrupt_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (interrupt_event == nullptr) return;
        armed_ = ::SetConsoleCtrlHandler(&on_console_interrupt, TRUE) != 0;
    }

    // The worker goes at once, with whatever it was doing; the checks it ran are reported
    // stopped, and no further check starts.
    void stop_for_interrupt() {
        const int signal_number = interrupt_signal.exchange(0);
        if (signal_number == 0) return;
        if (process_ != nullptr) {
            ::TerminateProcess(process_, 101);
            ::WaitForSingleObject(process_, INFINITE);
            close_worker();
        }
        stop_all(cause_text({Cause::Kind::Signal, static_cast<std::uint32_t>(signal_number)}));
    }

    // The commands of one burst of launches leave in one write, before the next wait.
    void flush_commands() {
        std::string& commands = outbox();
        if (commands.empty()) return;
        // A worker that has just died fails this write; its death is read next.
        if (commands_ != nullptr) (void)write_handle(commands_, commands.data(), commands.size());
        commands.clear();
    }

    bool start_worker() override {
        const std::wstring file = program_file();
        if (file.empty()) return false;
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE command_read = nullptr, command_write = nullptr;
        if (!::CreatePipe(&command_read, &command_write, &inherited, 0)) return false;
        ::SetHandleInformation(command_write, HANDLE_FLAG_INHERIT, 0);
        std::optional<InboundPipe> results = make_inbound_pipe(L"results");
        std::optional<InboundPipe> words = results ? make_inbound_pipe(L"words") : std::nullopt;
        HANDLE results_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE words_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        PROCESS_INFORMATION started{};
        const bool made = results && words && results_event != nullptr && words_event != nullptr &&
                          start_program(file, command_read, results->worker, words->worker, started);
        ::CloseHandle(command_read);
        for (const std::optional<InboundPipe>* pipe : {&results, &words}) {
            if (*pipe) ::CloseHandle((*pipe)->worker);
        }
        if (!made) {
            ::CloseHandle(command_write);
            for (const std::optional<InboundPipe>* pipe : {&results, &words}) {
                if (*pipe) ::CloseHandle((*pipe)->reporter);
            }
            for (HANDLE event : {results_event, words_event}) {
                if (event != nullptr) ::CloseHandle(event);
            }
            return false;
        }
        ::CloseHandle(started.hThread);
        process_ = started.hProcess;
        commands_ = command_write;
        results_.open(results->reporter, results_event);
        words_.open(words->reporter, words_event);
        return true;
    }

    // The program again, as a worker: same file and command line, the pipes named in its
    // environment, the standard handles as they are, and no other handle.
    static bool start_program(const std::wstring& file, HANDLE commands, HANDLE results, HANDLE words,
                              PROCESS_INFORMATION& started) {
        const auto number = [](HANDLE handle) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)); };
        const std::wstring pipes = wide_from_utf8(worker_pipes_text(
            {::GetCurrentProcessId(), number(commands), number(results), number(words), std::nullopt}));
        std::vector<wchar_t> environment = worker_environment(pipes);
        std::wstring command_line = ::GetCommandLineW();
        std::vector<HANDLE> inherited{commands, results, words};
        // Inheritable copies of the standard handles: a handle list may name only such
        // handles, each once, and the reporter's own may be neither.
        HANDLE standard[3] = {nullptr, nullptr, nullptr};
        const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            const HANDLE handle = ::GetStdHandle(which[i]);
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
            if (::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &standard[i], 0, TRUE,
                                  DUPLICATE_SAME_ACCESS)) {
                inherited.push_back(standard[i]);
            } else {
                standard[i] = handle;
            }
        }
        SIZE_T size = 0;
        (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> storage(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        bool made = false;
        if (::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
            if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                            inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
                STARTUPINFOEXW info{};
                info.StartupInfo.cb = sizeof info;
                info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
                info.StartupInfo.hStdInput = standard[0];
                info.StartupInfo.hStdOutput = standard[1];
                info.StartupInfo.hStdError = standard[2];
                info.lpAttributeList = attributes;
                made = ::CreateProcessW(file.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        nullptr, &info.StartupInfo, &started) != 0;
            }
            ::DeleteProcThreadAttributeList(attributes);
        }
        for (std::size_t i = 3; i < inherited.size(); ++i) ::CloseHandle(inherited[i]);
        return made;
    }

    // The worker has ended, or is ending: what it wrote is read to the end (its writers
    // have all gone with it), its status taken, and the checks it ran settled.
    void worker_died() {
        results_.drain([&](std::string_view bytes) { take_results(bytes); });
        words_.drain([&](std::string_view bytes) { take_words(bytes); });
        ::WaitForSingleObject(process_, INFINITE);
        DWORD status = 0;
        if (!::GetExitCodeProcess(process_, &status)) status = 0;
        close_worker();
        const LastWords words = worker_gone();
        // A worker still starting has no handler for the console's events yet, and ends by
        // the same Ctrl-C that the reporter answers.
        if (interrupt_signal.load() != 0) return stop_for_interrupt();
        settle_death(words, process_end(status));
    }

    // What the handlers' words say of the cause is taken over it (ending_facts): a
    // signal ends the worker with an abort's status.
    static ProcessEnd process_end(DWORD status) { return {exception_cause(status), static_cast<int>(status)}; }

    void close_worker() {
        if (commands_ != nullptr) ::CloseHandle(commands_);
        commands_ = nullptr;
        results_.close();
        words_.close();
        if (process_ != nullptr) ::CloseHandle(process_);
        process_ = nullptr;
    }

    HANDLE process_ = nullptr;
    HANDLE commands_ = nullptr;
    PipeReader results_, words_;
    BriefSpin spin_;
    bool armed_ = false;
};

}  // namespace

std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext& context,
                                                     std::span<const CheckDescriptor> registry, std::uint64_t) {
    auto launcher = std::make_unique<WorkerLauncher>(context, registry);
    // No worker to be had: the checks run in this process, with its last report.
    if (!launcher->worker_running()) return nullptr;
    return launcher;
}

// A worker started again gets the command line the system holds for this process.
void remember_command_line(std::span<const std::string>) {}

bool started_as_worker(const Environment& environment) { return environment.get(worker_pipes_setting).has_value(); }

void run_as_worker(const RunOptions& options, std::span<const CheckDescriptor> registry, ThreadCreate create,
                   const Environment& environment) {
    const std::optional<WorkerPipes> pipes = parse_worker_pipes(environment.get(worker_pipes_setting).value_or(""));
    const auto handle_of = [](std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); };
    // A worker's reporter gave it three pipes (a number that is no handle of this
    // process has no type).
    const auto is_pipe = [&](std::uint64_t value) { return ::GetFileType(handle_of(value)) == FILE_TYPE_PIPE; };
    if (!pipes || !is_pipe(pipes->commands) || !is_pipe(pipes->results) || !is_pipe(pipes->words)) {
        write_all(STD_ERROR_HANDLE, not_a_worker_error);
        return;
    }
    ::SetEnvironmentVariableW(wide_setting_name().c_str(), nullptr);
    HANDLE handles[3] = {handle_of(pipes->commands), handle_of(pipes->results), handle_of(pipes->words)};
    for (HANDLE handle : handles) {
        // A process a check starts inherits none of them.
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
    const LaunchContext context = prepare_worker_program(options, create, environment);
    last_words_pipe = handles[2];
    install_handlers();
    ::SetConsoleCtrlHandler(&ignore_console_interrupt, TRUE);
    WindowsChannels channels(handles[0], handles[1]);
    // Threads are joined as they end: no mark tells when a detached thread's memory is
    // free here.
    run_worker_loop(context, registry, channels, false);
}

// Check threads keep stack in reserve for the handlers of a check that overflows its
// stack: the threads' owner hands each of them a stack for handlers, which on Windows
// becomes the thread's stack guarantee (run/stack_memory_windows.cpp).
bool start_in_process_last_report(std::span<const SelectedCheck> checks) {
    install_handlers();
    std::vector<std::string_view> names;
    names.reserve(checks.size());
    for (const SelectedCheck& check : checks) names.push_back(check.descriptor->name);
    keep_in_process_names(std::move(names));
    return true;
}

namespace handover_platform {
namespace {
HANDLE wake_event = nullptr;  // auto-reset: a wake before the wait is kept for it

BOOL WINAPI on_console_stop(DWORD event) {
    const int signal_number = signal_of_control_event(event);
    if (signal_number == 0) return FALSE;
    record_stop_signal(signal_number);
    return TRUE;
}
}  // namespace

bool make_wake() noexcept {
    if (wake_event == nullptr) wake_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return wake_event != nullptr;
}

void wake() noexcept { ::SetEvent(wake_event); }

void wait_for_wake(int timeout_ms) noexcept {
    ::WaitForSingleObject(wake_event, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
}

void note_main_thread() noexcept { handover_reporter = ::GetCurrentThreadId(); }

void arm_stop_signals() noexcept { ::SetConsoleCtrlHandler(&on_console_stop, TRUE); }
void disarm_stop_signals() noexcept { ::SetConsoleCtrlHandler(&on_console_stop, FALSE); }

void write_to_standard_error(std::string_view text) noexcept { write_all(STD_ERROR_HANDLE, text); }

void end_now(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace handover_platform

}  // namespace brimlet::harness
