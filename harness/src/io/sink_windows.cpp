#include "io/sink.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {

FdSink::~FdSink() {
    if (owned_ && fd_ >= 0) ::_close(fd_);
}

// Straight to the descriptor's handle: the C runtime's own write would turn line feeds
// into line ends for a descriptor in text mode, and its errors lose the system's code.
IoStatus FdSink::write(std::string_view bytes) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    if (handle == INVALID_HANDLE_VALUE) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return last_system_error();
    }
    while (!bytes.empty()) {
        const DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), wanted, &written, nullptr)) return last_system_error();
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

Result<FdSink> create_file(const std::string& path) {
    // Not inherited by child processes, and open to readers while the run writes it.
    const HANDLE handle = ::CreateFileW(wide_from_utf8(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const OutputError error = last_system_error();
        ::CloseHandle(handle);
        return error;
    }
    return FdSink(fd, true);
}

Sink& standard_output() {
    static FdSink out(1);
    return out;
}

}  // namespace brimlet::harness
