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
// What ends a process on Windows, and how the handlers speak of it in a worker and in
// one process, is ending/handlers_windows.cpp's. The reporter reports the check failed
// with the texts of ending/ending_text.hpp, the cause as Windows names it ("exception
// 0xC0000005 (access violation)", "signal 22 (SIGABRT)"); an exit status of the
// exception kind that no handler spoke for is named as that exception.
//
// Ctrl-C and Ctrl-Break reach every process of the console: the worker ignores them,
// and the reporter kills it and reports the checks it ran as stopped.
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
#include "ending/handlers.hpp"
#include "run/handover.hpp"
#include "run/worker_loop.hpp"
#include "run/worker_protocol.hpp"
#include "run/worker_runs.hpp"


namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// The room of the commands pipe, which the system keeps as asked (Wine too).
constexpr DWORD commands_pipe_bytes = 1 << 20;

bool write_handle(HANDLE handle, const void* data, std::size_t size) noexcept {
    return write_whole(reinterpret_cast<std::intptr_t>(handle), data, size);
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
    [[noreturn]] void end_for_stop() noexcept override { end_worker_for_stop(); }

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

    void write_to_standard_error(std::string_view text) override { handover_platform::write_to_standard_error(text); }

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
        stop_all(signal_number);
    }

    // The commands of one burst of launches leave in one write, before the next wait. The
    // write may wait for room, but never has to: no more checks are sent without their
    // results than the pipe holds commands, so a worker that waits to send a result
    // finds the reporter reading.
    std::size_t most_commands_unfinished() const override { return commands_pipe_bytes / sizeof(Command); }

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
        if (!::CreatePipe(&command_read, &command_write, &inherited, commands_pipe_bytes)) return false;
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
        handover_platform::write_to_standard_error(not_a_worker_error);
        return;
    }
    ::SetEnvironmentVariableW(wide_setting_name().c_str(), nullptr);
    HANDLE handles[3] = {handle_of(pipes->commands), handle_of(pipes->results), handle_of(pipes->words)};
    for (HANDLE handle : handles) {
        // A process a check starts inherits none of them.
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
    const LaunchContext context = prepare_worker_program(options, create, environment);
    install_ending_handlers(EndingMode::Worker, reinterpret_cast<std::intptr_t>(handles[2]));
    WindowsChannels channels(handles[0], handles[1]);
    // Threads are joined as they end: no mark tells when a detached thread's memory is
    // free here.
    run_worker_loop(context, registry, channels, false);
}

// Check threads keep stack in reserve for the handlers of a check that overflows its
// stack: the threads' owner hands each of them a stack for handlers, which on Windows
// becomes the thread's stack guarantee (run/stack_memory_windows.cpp).
bool start_in_process_last_report(std::span<const SelectedCheck> checks) {
    install_ending_handlers(EndingMode::OneProcess);
    std::vector<std::string_view> names;
    names.reserve(checks.size());
    for (const SelectedCheck& check : checks) names.push_back(check.descriptor->name);
    keep_in_process_names(std::move(names));
    return true;
}


}  // namespace brimlet::harness
