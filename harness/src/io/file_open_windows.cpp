#include "io/file_open.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

// Open to readers while the run writes, and to a rename or removal of the path.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// Windows has no FIFOs among its files: a named pipe with no free instance is refused at
// once (ERROR_PIPE_BUSY), and a device such as NUL opens like a file.
Result<OpenedFile> open_for_writing(const std::string& path, OpenMode mode) {
    const std::wstring wide = wide_from_utf8(path);
    HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (mode == OpenMode::Existing || ::GetLastError() != ERROR_FILE_NOT_FOUND) return last_system_error();
        handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    }
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    // A read-only file is refused by the system itself, but not under Wine run by root,
    // whom Linux lets write anything: the attribute is read here too, so that the rule
    // does not depend on who runs the program.
    BY_HANDLE_FILE_INFORMATION info{};
    if (regular && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return last_system_error();
    }
    // Emptied where it stands, so that its attributes and its links stay.
    if (regular && mode == OpenMode::CreateOrEmpty && !::SetEndOfFile(handle)) {
        const OutputError error = last_system_error();
        ::CloseHandle(handle);
        return error;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        const OutputError error = last_system_error();
        ::CloseHandle(handle);
        return error;
    }
    return OpenedFile{fd, regular};
}

// A link that leads nowhere is left as it is: the system names no end for it.
std::string link_target(const std::string& path) {
    const std::wstring wide = wide_from_utf8(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
    if (length >= target.size()) {
        target.resize(length);
        length = ::GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= target.size()) return path;
    target.resize(length);
    return utf8_from_wide(target);
}

}  // namespace brimlet::harness
