#pragma once

#include <cstddef>
#include <string>

#include "term/text_result.hpp"

namespace brimlet::harness {

// What finding and loading a terminal description needs of the file system, so that
// tests can hand the search a few paths in memory instead.
class DescriptionFiles {
public:
    virtual ~DescriptionFiles() = default;
    // Whether anything (file or directory) is at `path`.
    virtual bool exists(const std::string& path) const = 0;
    // The first `limit` bytes of the file (all of a shorter one), or why it cannot be read.
    virtual TextResult<std::string> read(const std::string& path, std::size_t limit) const = 0;
};

// The real file system, read with read(2) through an 8 KiB buffer.
const DescriptionFiles& system_description_files();

}  // namespace brimlet::harness
