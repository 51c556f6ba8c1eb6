#include "junit/report_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>

#include "io/file_open.hpp"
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

OutputError named(OutputError error, const std::string& file) {
    error.file = file;
    return error;
}

// The attributes a new report takes over from the one it replaces; read-only is not
// among them, since a read-only file is refused.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

// Its permissions are the folder's, as for any new file there: Windows gives a file
// its access rules when it is made.
Result<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path, std::string_view role) {
    std::string name = std::string{role} + " `" + path + "`";
    if (path.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return named_error(name);
    }
    std::string place = link_target(path);
    // Opened for writing, without emptying it, so that a read-only file is refused
    // although a move over it could replace it.
    Earlier earlier;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    Result<OpenedFile> opened = open_for_writing(place, OpenMode::Existing);
    if (opened.ok()) {
        const int fd = opened.value().fd;
        if (!opened.value().regular) {
            return std::unique_ptr<ReportFile>(new ReportFile(std::move(place), {}, {}, fd, std::move(name)));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &info)) {
            earlier = {true, info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
            if ((info.dwFileAttributes & kept_attributes) != 0) attributes = info.dwFileAttributes & kept_attributes;
        }
        ::_close(fd);
    } else if (opened.error().code != ERROR_FILE_NOT_FOUND) {
        return named(opened.error(), name);
    }

    const std::size_t slash = place.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : place.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? place : place.substr(slash + 1);
    for (unsigned attempt = 0;; ++attempt) {
        std::string temporary = temporary_name(folder, file, attempt);
        // Shared for deletion, so that the finished file can be renamed while it is open.
        const HANDLE handle = ::CreateFileW(wide_from_utf8(temporary).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            CREATE_NEW, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS && attempt < 100) continue;
            OutputError error = named_error(name);
            if (earlier.exists) error.message = "no new file can be made beside it: " + error.message;
            return error;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            const OutputError error = named_error(name);
            ::CloseHandle(handle);
            ::DeleteFileW(wide_from_utf8(temporary).c_str());
            return error;
        }
        return std::unique_ptr<ReportFile>(
            new ReportFile(std::move(place), std::move(temporary), earlier, fd, std::move(name)));
    }
}

ReportFile::~ReportFile() {
    // The sink is still open here, as members are destroyed after this body; the delete sharing
    // asked for at creation lets the deletion through.
    if (!temporary_.empty()) ::DeleteFileW(wide_from_utf8(temporary_).c_str());
}

IoStatus ReportFile::put_in_place() {
    if (temporary_.empty()) return std::nullopt;
    if (!::MoveFileExW(wide_from_utf8(temporary_).c_str(), wide_from_utf8(place_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return named_error(file_);
    }
    temporary_.clear();
    return std::nullopt;
}

void ReportFile::abandon() noexcept {
    if (temporary_.empty()) return;
    ::DeleteFileW(wide_from_utf8(temporary_).c_str());
    temporary_.clear();
    if (!earlier_.exists) return;
    const std::wstring wide = wide_from_utf8(place_);
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool same = ::GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      info.dwVolumeSerialNumber == earlier_.volume &&
                      ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == earlier_.index;
    ::CloseHandle(handle);
    if (same) ::DeleteFileW(wide.c_str());
}

}  // namespace brimlet::harness
