#include "junit/report_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_open.hpp"

namespace brimlet::harness {

namespace {

OutputError named(OutputError error, const std::string& file) {
    error.file = file;
    return error;
}

}  // namespace

Result<std::unique_ptr<ReportFile>> ReportFile::open(const std::string& path, std::string_view role) {
    std::string name = std::string{role} + " `" + path + "`";
    if (path.empty()) return named(OutputError::from_errno(ENOENT), name);
    std::string place = link_target(path);
    // Opening the file that is there, without emptying it, asks the system whether the
    // user may write it: a file they may not write is refused although a rename over it
    // would go through, and root, who may write any file, replaces it as it would write it.
    struct stat old {};
    Earlier earlier;
    Result<OpenedFile> opened = open_for_writing(place, OpenMode::Existing);
    if (opened.ok()) {
        const int fd = opened.value().fd;
        if (!opened.value().regular) {
            return std::unique_ptr<ReportFile>(new ReportFile(std::move(place), {}, {}, fd, std::move(name)));
        }
        earlier.exists = ::fstat(fd, &old) == 0;
        earlier.volume = static_cast<std::uint64_t>(old.st_dev);
        earlier.index = static_cast<std::uint64_t>(old.st_ino);
        ::close(fd);
    } else if (opened.error().code != ENOENT) {
        return named(opened.error(), name);
    }

    const std::size_t slash = place.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : place.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? place : place.substr(slash + 1);
    // Hidden, and named after the report, so that a folder of reports is read as before.
    std::string temporary = folder + "." + file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        OutputError error = OutputError::from_errno(errno);
        if (earlier.exists) error.message = "no new file can be made beside it: " + error.message;
        return named(std::move(error), name);
    }
    if (earlier.exists) {
        // The owner first, as far as the user may give the file away (root may, others
        // keep their own): a change of owner clears the set-user and set-group bits.
        [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        // mkostemp makes the file private; a new report gets the mode a new file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return std::unique_ptr<ReportFile>(
        new ReportFile(std::move(place), std::move(temporary), earlier, fd, std::move(name)));
}

ReportFile::~ReportFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

IoStatus ReportFile::put_in_place() {
    if (temporary_.empty()) return std::nullopt;
    if (::rename(temporary_.c_str(), place_.c_str()) != 0) return named(OutputError::from_errno(errno), file_);
    temporary_.clear();
    return std::nullopt;
}

void ReportFile::abandon() noexcept {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    struct stat info {};
    if (earlier_.exists && ::lstat(place_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_dev) == earlier_.volume &&
        static_cast<std::uint64_t>(info.st_ino) == earlier_.index) {
        ::unlink(place_.c_str());
    }
}

}  // namespace brimlet::harness
