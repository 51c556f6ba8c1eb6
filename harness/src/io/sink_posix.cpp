/*
 * Writes all bytes to a POSIX descriptor or stops at the first lasting error, and compares an open
 * descriptor with a path.
 */
#include "io/sink.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/system_error.hpp"

namespace brimlet::harness {

FdSink::~FdSink() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

IoStatus FdSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A reader's non-blocking pipe: wait until it has room again.
                pollfd ready{fd_, POLLOUT, 0};
                // An error on the descriptor also ends the wait, and the repeated write then
                // reports it.
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            OutputError error = last_system_error();
            error.file = file_;
            return error;
        }
        // After 3 of 10 bytes, the next pass offers the other 7.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

bool is_file_at(int fd, const std::string& path) noexcept {
    struct stat open {}, named {};
    // Inode numbers are unique only within one device, so both must match.
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

Sink& standard_output() {
    static FdSink out(STDOUT_FILENO);
    return out;
}

}  // namespace brimlet::harness
