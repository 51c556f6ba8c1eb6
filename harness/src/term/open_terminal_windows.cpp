#include "term/open_terminal.hpp"

#include <windows.h>

#include <vector>

#include "io/wide_text.hpp"
#include "term/pty_pipe_name.hpp"

namespace brimlet::harness {
namespace {

// The name of the named pipe behind `handle`, or empty when it has none.
std::string pipe_name(HANDLE handle) {
    // The name field follows a 32-bit length; pty pipe names are far shorter than this.
    std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        return {};
    }
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    return utf8_from_wide({info->FileName, info->FileNameLength / sizeof(wchar_t)});
}

}  // namespace

// HOME first, as MSYS and Cygwin set it; else the user's profile folder.
std::optional<std::string> home_directory(const Environment& environment) {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto home = environment.get(name); home && !home->empty()) return home;
    }
    return std::nullopt;
}

bool stdout_is_terminal() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) return true;
    return ::GetFileType(out) == FILE_TYPE_PIPE && is_pty_pipe_name(pipe_name(out));
}

}  // namespace brimlet::harness
