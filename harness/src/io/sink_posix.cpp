#include "io/sink.hpp"

#include <fcntl.h>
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
            return last_system_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

Result<FdSink> create_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_system_error();
    return FdSink(fd, true);
}

Sink& standard_output() {
    static FdSink out(STDOUT_FILENO);
    return out;
}

}  // namespace brimlet::harness
