/*
 * Gives the terminal search its view of a Windows file system. Paths arrive as UTF-8 and are
 * widened for the system calls; failures come back as the system's message text. The object keeps
 * no state, so one static instance serves every caller.
 */
#include "term/description_files.hpp"

#include <windows.h>

#include <algorithm>
#include <array>

#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

class SystemDescriptionFiles final : public DescriptionFiles {
public:
    bool exists(const std::string& path) const override {
        return ::GetFileAttributesW(wide_from_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Read as bytes, whatever the C runtime would make of line ends in text mode.
    TextResult<std::string> read(const std::string& path, std::size_t limit) const override {
        // Full sharing lets other programs go on writing, renaming or deleting the file while it
        // is open here.
        const HANDLE file = ::CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return TextError{last_system_error().message};
        std::string content;
        std::array<char, 8192> buffer;
        while (content.size() < limit) {
            // The buffer caps this at 8192, so the narrowing to DWORD loses nothing however large
            // the limit is.
            const auto wanted = static_cast<DWORD>(std::min(buffer.size(), limit - content.size()));
            DWORD n = 0;
            if (!::ReadFile(file, buffer.data(), wanted, &n, nullptr)) {
                // The message is fetched before CloseHandle, which may replace the thread's last
                // error.
                const std::string message = last_system_error().message;
                ::CloseHandle(file);
                return TextError{message};
            }
            if (n == 0) break;
            content.append(buffer.data(), n);
        }
        ::CloseHandle(file);
        return content;
    }
};

}  // namespace

const DescriptionFiles& system_description_files() {
    static const SystemDescriptionFiles files;
    return files;
}

}  // namespace brimlet::harness
