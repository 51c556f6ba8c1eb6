// Windows has no worker process: every check runs in this process, as with
// --force-run-in-process. A check that ends the process ends the run, but never as a
// success: the last report below names it, writes what it had captured and ends the
// process with 101.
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
//   the way, so they cannot be caught, and the run ends with the status they give.
//
// Only the first ending speaks; a thread that ends the process while another one writes
// the last report waits for it. The report is built in a buffer on the stack and
// written with WriteFile on the standard handles: no allocation, no lock, nothing that
// could wait for a thread that has been stopped in the middle of its work. A stop that
// cannot be caught keeps its own report and the abort (exit status 3).
#include "run/worker.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include <brimlet/capture.hpp>

// The import table's entry for the C runtime's exit, through which every call of exit in
// the program goes.
extern "C" void (*__imp_exit)(int);

namespace brimlet::harness {
namespace {

// The names of the selected checks, indexed by check tag minus 1.
std::atomic<const std::string_view*> check_names{nullptr};
std::atomic<std::size_t> check_name_count{0};
std::atomic<bool> last_report_claimed{false};

void write_all(DWORD which, std::string_view bytes) noexcept {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(handle, bytes.data(), size, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

// What ended the process, for the report's line.
struct Ending {
    enum class Kind { Exception, Signal, Terminate, Exit } kind;
    std::uint32_t code = 0;
    bool known_status = false;
    int status = 0;
};

const char* exception_name(std::uint32_t code) noexcept {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_INT_OVERFLOW: return "integer overflow";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
        case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
        case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
        case EXCEPTION_FLT_UNDERFLOW: return "floating-point underflow";
        case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        default: return nullptr;
    }
}

const char* signal_name(int signal_number) noexcept {
    switch (signal_number) {
        case SIGABRT: return "SIGABRT";
        case SIGTERM: return "SIGTERM";
        default: return "";
    }
}

// Appends to a fixed buffer, cutting what does not fit.
class Text {
public:
    void put(std::string_view piece) noexcept {
        const std::size_t room = sizeof bytes_ - size_;
        if (piece.size() > room) piece = piece.substr(0, room);
        std::memcpy(bytes_ + size_, piece.data(), piece.size());
        size_ += piece.size();
    }
    void put_decimal(std::uint64_t value) noexcept {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(std::string_view(&digits[--count], 1));
    }
    void put_hex(std::uint32_t value) noexcept {
        put("0x");
        for (int shift = 28; shift >= 0; shift -= 4) put(std::string_view(&"0123456789ABCDEF"[(value >> shift) & 0xF], 1));
    }
    std::string_view view() const noexcept { return {bytes_, size_}; }

private:
    char bytes_[256];
    std::size_t size_ = 0;
};

// The name of the check the calling thread works for, or nothing when it works for none
// of this run's checks.
const std::string_view* current_check_name() noexcept {
    const std::string_view* names = check_names.load();
    const std::uint64_t tag = check_tag();
    if (names == nullptr || tag == 0 || tag > check_name_count.load()) return nullptr;
    return &names[tag - 1];
}

// When the calling thread works for a check and no stop that cannot be caught is under
// way: writes the check's captured output on standard output, the line naming it on
// standard error, and ends the process with 101. Otherwise returns.
void last_report(Ending ending) noexcept {
    const std::string_view* name = current_check_name();
    if (name == nullptr || captured_output_released()) return;
    // Another thread is writing the last report and ends the process when done.
    if (last_report_claimed.exchange(true)) ::Sleep(INFINITE);
    if (const CaptureBuffer* buffer = current_capture_buffer()) write_all(STD_OUTPUT_HANDLE, buffer->unguarded_contents());
    Text text;
    text.put("\nerror: the check `");
    write_all(STD_ERROR_HANDLE, text.view());
    write_all(STD_ERROR_HANDLE, *name);
    text = Text{};
    switch (ending.kind) {
        case Ending::Kind::Exception:
            text.put("` ended the process: exception ");
            text.put_hex(ending.code);
            if (const char* what = exception_name(ending.code)) {
                text.put(" (");
                text.put(what);
                text.put(")");
            }
            break;
        case Ending::Kind::Signal:
            text.put("` ended the process: signal ");
            text.put_decimal(ending.code);
            text.put(" (");
            text.put(signal_name(static_cast<int>(ending.code)));
            text.put(")");
            break;
        case Ending::Kind::Terminate: text.put("` ended the process: std::terminate was called"); break;
        case Ending::Kind::Exit:
            text.put("` called exit");
            if (ending.known_status) {
                text.put("(");
                if (ending.status < 0) text.put("-");
                text.put_decimal(ending.status < 0 ? 0 - static_cast<std::uint64_t>(ending.status)
                                                   : static_cast<std::uint64_t>(ending.status));
                text.put(")");
            }
            break;
    }
    text.put("; the remaining checks were not run\n");
    write_all(STD_ERROR_HANDLE, text.view());
    ::TerminateProcess(::GetCurrentProcess(), 101);
    ::ExitProcess(101);
}

LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    last_report({Ending::Kind::Exception, static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode)});
    return previous_filter != nullptr ? previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* pointers) {
    const auto code = static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode);
    if (code == EXCEPTION_STACK_OVERFLOW) last_report({Ending::Kind::Exception, code});
    return EXCEPTION_CONTINUE_SEARCH;
}

constexpr int fatal_signals[] = {SIGABRT, SIGTERM};

void on_fatal_signal(int signal_number) {
    last_report({Ending::Kind::Signal, static_cast<std::uint32_t>(signal_number)});
    // Not a check's doing, or a stop that cannot be caught: the C runtime's own end
    // (for abort, exit status 3).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
    last_report({Ending::Kind::Terminate});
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
    runtime_exit(status);
    std::_Exit(status);
}

void route_exit_through_import_table() {
    ExitFunction* entry = &__imp_exit;
    DWORD protection = 0;
    if (!::VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) return;
    runtime_exit = *entry;
    *entry = &remember_exit_status;
    ::VirtualProtect(entry, sizeof *entry, protection, &protection);
}

// Exit handlers run in the reverse order of their registration: this one, registered at
// the first run, comes before the destructors of the statics made before it.
void when_exiting() {
    Ending ending{Ending::Kind::Exit};
    ending.known_status = exit_status_known;
    ending.status = exit_status;
    last_report(ending);
}

void install_handlers() {
    previous_filter = ::SetUnhandledExceptionFilter(&on_unhandled_exception);
    ::AddVectoredExceptionHandler(1, &on_stack_overflow);
    for (const int signal_number : fatal_signals) std::signal(signal_number, &on_fatal_signal);
    previous_terminate = std::set_terminate(&on_terminate);
    std::atexit(&when_exiting);
    route_exit_through_import_table();
}

}  // namespace

std::unique_ptr<CheckLauncher> start_worker_launcher(const LaunchContext&, std::span<const CheckDescriptor>,
                                                     std::uint64_t) {
    return nullptr;
}

void remember_command_line(std::span<const std::string>) {}

bool started_as_worker(const Environment&) { return false; }

void run_as_worker(const RunOptions&, std::span<const CheckDescriptor>, ThreadCreate, const Environment&) {
    std::_Exit(101);
}

// Check threads keep stack in reserve for the handlers of a check that overflows its
// stack: the threads' owner hands each of them a stack for handlers, which on Windows
// becomes the thread's stack guarantee (run/stack_memory_windows.cpp).
bool start_in_process_last_report(std::span<const SelectedCheck> checks) {
    static std::vector<std::string_view> names;
    static const bool installed = (install_handlers(), true);
    (void)installed;
    // A later run of the same process names its own checks.
    check_names = nullptr;
    check_name_count = 0;
    names.clear();
    for (const SelectedCheck& check : checks) names.push_back(check.descriptor->name);
    check_name_count = names.size();
    check_names = names.data();
    return true;
}

std::unique_ptr<CheckLauncher> start_in_process_launcher(const LaunchContext&, std::span<const SelectedCheck>) {
    return nullptr;
}

void finish_in_process_run() {}

bool run_was_interrupted() noexcept { return false; }

bool run_saw_uncatchable_stop() noexcept { return false; }

bool run_saw_late_ending() noexcept { return false; }

}  // namespace brimlet::harness
