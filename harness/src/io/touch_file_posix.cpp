#include "io/touch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/file_open.hpp"
#include "io/system_error.hpp"

namespace brimlet::harness {

Result<TouchedFile> touch_file_at(const std::string& path) {
    TouchedFile touched;
    touched.file = link_target(path);
    struct stat info {};
    if (::stat(touched.file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        if (::utimensat(AT_FDCWD, touched.file.c_str(), nullptr, 0) != 0) return last_system_error();
        return touched;
    }
    // O_NONBLOCK in case a FIFO has taken the path's place since: that fails, not waits.
    const int fd = ::open(touched.file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return last_system_error();
    // A file that already existed keeps its old times after open(2); only this sets them.
    IoStatus status;
    if (::fstat(fd, &info) != 0 || ::futimens(fd, nullptr) != 0) status = last_system_error();
    ::close(fd);
    if (status) return *status;
    touched.regular = S_ISREG(info.st_mode);
    touched.volume = static_cast<std::uint64_t>(info.st_dev);
    touched.index = static_cast<std::uint64_t>(info.st_ino);
    return touched;
}

void remove_touched_file(const TouchedFile& touched) noexcept {
    if (!touched.regular) return;
    struct stat info {};
    if (::lstat(touched.file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_dev) != touched.volume ||
        static_cast<std::uint64_t>(info.st_ino) != touched.index) {
        return;
    }
    ::unlink(touched.file.c_str());
}

}  // namespace brimlet::harness
