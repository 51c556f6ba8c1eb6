#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace brimlet::test_support {

// A fresh file of its own for a test, holding `contents`, removed again at the end.
class TempFile {
public:
    explicit TempFile(std::string_view contents = {});
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A fresh, empty directory of its own for a test, removed with all it holds at the end.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A test with a scratch directory of its own, made before and removed after it.
class ScratchFiles : public ::testing::Test {
protected:
    const std::filesystem::path& directory() const { return scratch_.path(); }
    // A file of that name in the directory (not created).
    std::string path(std::string_view name) const { return (scratch_.path() / name).string(); }

private:
    const ScratchDirectory scratch_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file at `path` with `contents`; false when it cannot be written.
bool write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace brimlet::test_support
