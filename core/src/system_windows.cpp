#include "system.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace brimlet::detail {
namespace {

// The C runtime starts the standard streams in text mode, which turns every line feed
// into a carriage return and a line feed. Reports are byte-exact on every platform, so
// the three streams are switched to binary before anything is written: at start-up, on
// the process's first thread, which is also when that thread is recognised.
struct ProcessStart {
    DWORD main_thread = ::GetCurrentThreadId();

    ProcessStart() {
        for (const int fd : {0, 1, 2}) (void)::_setmode(fd, _O_BINARY);
    }
};

const ProcessStart process_start;

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Thread descriptions came with Windows 10 (version 1607); older systems, and Wine
// before it had them, lack the call, so it is looked up rather than linked.
SetThreadDescriptionFunction set_thread_description() noexcept {
    static const auto function = []() -> SetThreadDescriptionFunction {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return nullptr;
        const FARPROC found = ::GetProcAddress(kernel, "SetThreadDescription");
        // Through the generic function type, which any function pointer converts to and from.
        return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
    }();
    return function;
}

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

void write_all(int fd, std::string_view bytes) noexcept {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        // WriteFile takes at most 4 GiB at once.
        const DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), wanted, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

void lock_standard_streams() noexcept {
    ::_lock_file(stderr);
    ::_lock_file(stdout);
}

void unlock_standard_streams() noexcept {
    ::_unlock_file(stdout);
    ::_unlock_file(stderr);
}

std::uint64_t system_thread_id() noexcept { return ::GetCurrentThreadId(); }

bool is_main_thread() noexcept { return ::GetCurrentThreadId() == process_start.main_thread; }

void set_system_thread_name(std::string_view name) noexcept {
    if (const auto describe = set_thread_description()) {
        try {
            (void)describe(::GetCurrentThread(), wide_from_utf8(name).c_str());
        } catch (...) {
            // Out of memory for the copy: the thread keeps no system name, nothing more.
        }
    }
}

}  // namespace brimlet::detail
