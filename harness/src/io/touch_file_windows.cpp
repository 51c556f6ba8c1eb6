/*
 * Opens the file for attribute access, creating it when missing, then stamps both times through
 * the handle.
 */
#include "io/touch_file.hpp"

#include <windows.h>

#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {

IoStatus touch_file(const std::string& path) {
    // FILE_WRITE_ATTRIBUTES is the right SetFileTime needs; OPEN_ALWAYS creates a missing file and
    // never truncates an existing one.
    const HANDLE handle = ::CreateFileW(wide_from_utf8(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    // Opening an existing file keeps its times; only this sets them.
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    IoStatus status;
    // The null creation time leaves that one as it is. The error is read before CloseHandle, which
    // could replace it.
    if (!::SetFileTime(handle, nullptr, &now, &now)) status = last_system_error();
    ::CloseHandle(handle);
    return status;
}

}  // namespace brimlet::harness
