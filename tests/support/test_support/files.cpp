/*
 * Cleans up scratch directories and reads or writes whole files for tests, byte for byte.
 */
#include "test_support/files.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace brimlet::test_support {
ScratchDirectory::~ScratchDirectory() {
    // With an error code remove_all reports failure without a filesystem exception, which would
    // end the process if it left a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool write_file(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // Closing flushes the buffer, so a write that fails only then still makes good() false.
    out.close();
    return out.good();
}

}  // namespace brimlet::test_support
