#include "test_support/files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace brimlet::test_support {
namespace {

std::string temp_pattern(std::string_view stem) {
    return (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
}

}  // namespace

// Failing to create one is the machine's fault, not the code's under test: it throws, and
// the test fails with the reason.
TempFile::TempFile(std::string_view contents) {
    std::string pattern = temp_pattern("brimlet-test");
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a temporary file");
    ::close(fd);
    path_ = pattern;
    if (!contents.empty() && !write_file(path_, contents)) throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

ScratchDirectory::ScratchDirectory() {
    std::string pattern = temp_pattern("brimlet-scratch");
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create a scratch directory");
    }
    path_ = pattern;
}

}  // namespace brimlet::test_support
