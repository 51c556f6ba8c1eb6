#include "io/touch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/system_error.hpp"

namespace brimlet::harness {

IoStatus touch_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return last_system_error();
    // A file that already existed keeps its old times after open(2); only this sets them.
    IoStatus status;
    if (::futimens(fd, nullptr) != 0) status = last_system_error();
    ::close(fd);
    return status;
}

}  // namespace brimlet::harness
