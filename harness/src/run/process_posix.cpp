#include "run/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace brimlet::harness {

std::vector<std::string> process_arguments() {
    // Read with plain system calls: a file stream would set up its locale and buffers for
    // this one small read.
    std::string all;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            all.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
    }
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return arguments;
}

// A reader that goes away must show up as a write error, not end the process.
void keep_running_when_readers_leave() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace brimlet::harness
