/*
 * Gives the terminal search its view of a POSIX file system: an existence test through stat, and a
 * bounded read that opens the path, checks what it got and loops over read(2). The object keeps no
 * state, so one static instance serves every caller.
 */
#include "term/description_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace brimlet::harness {
namespace {

class SystemDescriptionFiles final : public DescriptionFiles {
public:
    bool exists(const std::string& path) const override {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    }

    TextResult<std::string> read(const std::string& path, std::size_t limit) const override {
        // Non-blocking, so that a FIFO or a device under the name cannot hold the
        // program up before its first line; only a regular file is read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return TextError{std::strerror(errno)};
        struct stat info {};
        // The check is made on the open descriptor, so it concerns the very file that is read,
        // even if the path is replaced meanwhile.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return TextError{"not a regular file"};
        }
        std::string content;
        std::array<char, 8192> buffer;
        while (content.size() < limit) {
            // The request shrinks to what is missing, so the content cannot pass the limit: for
            // 10000 bytes, a full read of 8192 is followed by one of at most 1808.
            const std::size_t wanted = std::min(buffer.size(), limit - content.size());
            const ssize_t n = ::read(fd, buffer.data(), wanted);
            if (n < 0) {
                if (errno == EINTR) continue;
                // close may overwrite errno, so the code is saved first.
                const int code = errno;
                ::close(fd);
                return TextError{std::strerror(code)};
            }
            if (n == 0) break;
            content.append(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(fd);
        return content;
    }
};

}  // namespace

const DescriptionFiles& system_description_files() {
    static const SystemDescriptionFiles files;
    return files;
}

}  // namespace brimlet::harness
