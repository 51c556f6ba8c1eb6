/*
 * Implements the report's byte sinks: one over a POSIX file descriptor and one that collects in
 * memory and can imitate a full device. Descriptor writes loop until all bytes are taken or an
 * error remains that waiting cannot cure. Errors are built from errno straight after the failed
 * call, then given the sink's file name.
 */
#include "io/sink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
                // Any poll result, even an error state on the descriptor, leads back to write,
                // which then reports the real cause. Only a failure of poll itself, other than an
                // interruption, falls through.
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            OutputError error = OutputError::from_errno(errno);
            error.file = file_;
            return error;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

Result<FdSink> create_file(const std::string& path, std::string_view role) {
    std::string file = role.empty() ? std::string{} : std::string{role} + " `" + path + "`";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        OutputError error = OutputError::from_errno(errno);
        error.file = std::move(file);
        return error;
    }
    return FdSink(fd, true, std::move(file));
}

bool same_file(int a, int b) noexcept {
    struct stat first {}, second {};
    // An inode number is unique only within its device, so both must match; a descriptor that
    // cannot be examined gives false.
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

Sink& standard_output() {
    static FdSink out(STDOUT_FILENO);
    return out;
}

IoStatus StringSink::write(std::string_view bytes) {
    // Reaching the limit exactly still succeeds. With a limit of 10 and 8 bytes held, a write of 5
    // stores 2 and returns the error.
    if (fail_after && text.size() + bytes.size() > *fail_after) {
        text.append(bytes.substr(0, *fail_after - text.size()));
        return error;
    }
    text.append(bytes);
    return std::nullopt;
}

IoStatus StringSink::flush() {
    ++flushes;
    return std::nullopt;
}

}  // namespace brimlet::harness
