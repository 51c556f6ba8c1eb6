#include "junit/report_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace brimlet::harness {

Result<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path) {
    if (path.empty()) return OutputError::from_errno(ENOENT);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden, and named after the report, so that a folder of reports is read as before.
    std::string temporary = folder + "." + file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return OutputError::from_errno(errno);
    // mkostemp makes the file private; a report gets the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return OutputError::from_errno(code);
    }
    return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(temporary), fd));
}

ReportFile::~ReportFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

IoStatus ReportFile::put_in_place() {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return OutputError::from_errno(errno);
    temporary_.clear();
    return std::nullopt;
}

}  // namespace brimlet::harness
