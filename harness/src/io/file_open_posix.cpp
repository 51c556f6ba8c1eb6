#include "io/file_open.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/system_error.hpp"

namespace brimlet::harness {

Result<OpenedFile> open_for_writing(const std::string& path, OpenMode mode) {
    // Without O_NONBLOCK, opening a FIFO waits until a reader comes, for ever if none
    // does; with it, no reader is ENXIO at once. O_TRUNC empties regular files only.
    int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == OpenMode::CreateOrEmpty) flags |= O_CREAT | O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int code = errno;
        OutputError error = last_system_error();
        struct stat info {};
        if (code == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
            error.message = "no process has the FIFO open for reading";
        }
        return error;
    }
    struct stat info {};
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        OutputError error = last_system_error();
        ::close(fd);
        return error;
    }
    return OpenedFile{fd, S_ISREG(info.st_mode)};
}

std::string link_target(const std::string& path) {
    std::string file = path;
    // As many links as the system follows itself; a longer chain is left for open(2) to
    // refuse with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(file.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) break;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const std::size_t slash = file.rfind('/');
            if (slash != std::string::npos) next.insert(0, file, 0, slash + 1);
        }
        file = std::move(next);
    }
    return file;
}

}  // namespace brimlet::harness
