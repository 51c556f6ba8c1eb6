#include "io/sink.hpp"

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
        if (!::WriteFile(handle, bytes.data(), wanted, &written, nullptr)) {
            OutputError error = last_system_error();
            error.file = file_;
            return error;
        }
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

// The same file when both handles name one volume and one file index on it.
bool is_file_at(int fd, const std::string& path) noexcept {
    const HANDLE named = ::CreateFileW(wide_from_utf8(path).c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    const auto open = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const bool same = ::GetFileInformationByHandle(open, &first) && ::GetFileInformationByHandle(named, &second) &&
                      first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                      first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    ::CloseHandle(named);
    return same;
}

Sink& standard_output() {
    static FdSink out(1);
    return out;
}

}  // namespace brimlet::harness
