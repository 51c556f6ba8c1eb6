#include "test_support/files.hpp"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace brimlet::test_support {
namespace {

std::wstring temp_folder() {
    wchar_t folder[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0) throw std::runtime_error("cannot find the temporary folder");
    return folder;
}

// A name the system has just made unique by creating an empty file of that name.
std::filesystem::path unique_temp_file() {
    wchar_t path[MAX_PATH + 1];
    if (::GetTempFileNameW(temp_folder().c_str(), L"bri", 0, path) == 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    return std::filesystem::path(path);
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_of(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

// Failing to create one is the machine's fault, not the code's under test: it throws, and
// the test fails with the reason.
TempFile::TempFile(std::string_view contents) {
    path_ = utf8_of(unique_temp_file());
    if (!contents.empty() && !write_file(path_, contents)) throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() { ::DeleteFileW(path_of(path_).c_str()); }

// The unique file's name, taken for a folder of that name.
ScratchDirectory::ScratchDirectory() {
    const std::filesystem::path name = unique_temp_file();
    ::DeleteFileW(name.c_str());
    if (!::CreateDirectoryW(name.c_str(), nullptr)) throw std::runtime_error("cannot create a scratch directory");
    path_ = name;
}

}  // namespace brimlet::test_support
