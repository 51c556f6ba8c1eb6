/*
 * Writes a report under a dot-prefixed temporary name in the folder of its final path, then
 * renames it into place. Opening creates the temporary file first and deletes an earlier report
 * second, so failing to create the one leaves the other alone. The temporary name doubles as
 * state: while it is set the destructor deletes that file, and a successful move clears it. Errors
 * carry the role and path the caller gave.
 */
#include "junit/report_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "io/system_error.hpp"
#include "io/wide_text.hpp"

namespace brimlet::harness {
namespace {

// A name no other run, and no other report of this run, is using: CreateFileW with
// CREATE_NEW refuses a name that exists, so a clash only means trying the next one.
std::string temporary_name(const std::string& folder, const std::string& file, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return folder + "." + file + "." + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1) + attempt);
}

OutputError named_error(const std::string& file) {
    // Reads the thread's last error, so it has to run before a cleanup call can overwrite it.
    OutputError error = last_system_error();
    error.file = file;
    return error;
}

}  // namespace

Result<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path, std::string_view role) {
    std::string name = std::string{role} + " `" + path + "`";
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return named_error(name);
    }
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (unsigned attempt = 0;; ++attempt) {
        std::string temporary = temporary_name(folder, file, attempt);
        // Shared for deletion, so that the finished file can be renamed while it is open.
        const HANDLE handle = ::CreateFileW(wide_from_utf8(temporary).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Attempts 0 to 100 give at most 101 names; an error other than a clash is reported at
            // once.
            if (::GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
            return named_error(name);
        }
        if (!::DeleteFileW(wide_from_utf8(path).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
            const OutputError error = named_error(name);
            ::CloseHandle(handle);
            ::DeleteFileW(wide_from_utf8(temporary).c_str());
            return error;
        }
        // On success the descriptor owns the handle: closing the descriptor closes both, and the
        // handle must not be closed separately.
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            const OutputError error = named_error(name);
            ::CloseHandle(handle);
            ::DeleteFileW(wide_from_utf8(temporary).c_str());
            return error;
        }
        return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(temporary), fd, std::move(name)));
    }
}

ReportFile::~ReportFile() {
    // The sink is still open here, as members are destroyed after this body; the delete sharing
    // asked for at creation lets the deletion through.
    if (!temporary_.empty()) ::DeleteFileW(wide_from_utf8(temporary_).c_str());
}

IoStatus ReportFile::put_in_place() {
    // Replaces a report that another run may have put at the path since this one was opened.
    if (!::MoveFileExW(wide_from_utf8(temporary_).c_str(), wide_from_utf8(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return named_error(file_);
    }
    temporary_.clear();
    return std::nullopt;
}

}  // namespace brimlet::harness
