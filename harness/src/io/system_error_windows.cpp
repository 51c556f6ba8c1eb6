/*
 * Turns the calling thread's last Windows error into an OutputError, and supplies the UTF-8 and
 * UTF-16 conversions that this and the other Windows sources use. The system's message arrives as
 * UTF-16, is trimmed and then converted.
 */
#include "io/system_error.hpp"

#include <windows.h>

#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

OutputError::Kind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return OutputError::Kind::NotFound;
        case ERROR_ACCESS_DENIED: return OutputError::Kind::PermissionDenied;
        // A pipe whose reader has gone: "being closed" while the reader leaves, "ended"
        // once it has.
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE: return OutputError::Kind::BrokenPipe;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return OutputError::Kind::StorageFull;
        case ERROR_DIRECTORY: return OutputError::Kind::IsADirectory;
        default: return OutputError::Kind::Other;
    }
}

// The system's message for `code` in the user's language, without the line end that
// FormatMessage puts after it.
std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
    // the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view text{buffer, length};
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // A code without a message gives length 0 and reads, for example, "unknown error 12345". The
    // text is copied here because `text` only views the buffer freed next.
    std::string message = text.empty() ? "unknown error " + std::to_string(code) : utf8_from_wide(text);
    ::LocalFree(buffer);
    return message;
}

}  // namespace

OutputError last_system_error() {
    // Read first, because the calls that fetch the message may set a new last error.
    const DWORD code = ::GetLastError();
    return {kind_of(code), static_cast<int>(code), system_message(code), {}};
}

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call only measures and the second fills. The explicit size means no terminating
    // null is counted, and with flags 0 malformed bytes are replaced rather than refused.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Unpaired surrogates become U+FFFD here, so a damaged message still yields text.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

}  // namespace brimlet::harness
