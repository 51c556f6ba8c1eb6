#include "io/touch_file.hpp"

#include <io.h>
#include <windows.h>

#include "io/file_open.hpp"
#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint64_t file_index(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace

// Opened for writing although only the times change: a read-only file, which the run
// could not remove at its end either, is refused as a file of mode 444 is on POSIX
// systems.
Result<TouchedFile> touch_file_at(const std::string& path) {
    TouchedFile touched;
    touched.file = link_target(path);
    HANDLE handle = INVALID_HANDLE_VALUE;
    int fd = -1;
    Result<OpenedFile> opened = open_for_writing(touched.file, OpenMode::Existing);
    if (opened.ok()) {
        fd = opened.value().fd;
        handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    } else if (opened.error().code == ERROR_FILE_NOT_FOUND) {
        handle = ::CreateFileW(wide_from_utf8(touched.file).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    } else {
        return opened.error();
    }
    // A device has no times to set: it is there, which is all a touch asks.
    IoStatus status;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
        // Opening an existing file keeps its times; only this sets them.
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        if (!::SetFileTime(handle, nullptr, &now, &now) || !::GetFileInformationByHandle(handle, &info)) {
            status = last_system_error();
        } else {
            touched.regular = true;
            touched.volume = info.dwVolumeSerialNumber;
            touched.index = file_index(info);
        }
    }
    if (fd >= 0) {
        ::_close(fd);
    } else {
        ::CloseHandle(handle);
    }
    if (status) return *status;
    return touched;
}

void remove_touched_file(const TouchedFile& touched) noexcept {
    if (!touched.regular) return;
    const std::wstring wide = wide_from_utf8(touched.file);
    const HANDLE handle = ::CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = ::GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      info.dwVolumeSerialNumber == touched.volume && file_index(info) == touched.index;
    ::CloseHandle(handle);
    if (same) ::DeleteFileW(wide.c_str());
}

}  // namespace brimlet::harness
