#pragma once

#include <cstdint>
#include <string>

#include "io/output_error.hpp"

namespace brimlet::harness {

// The file touch_file_at touched, and how to know it again.
struct TouchedFile {
    std::string file;      // the path, or the file its links lead to
    bool regular = false;  // a regular file, made or renewed; otherwise a device or FIFO
    // Which file it was (device and inode, or volume and file index), so that a file that
    // took its place meanwhile is not taken for it.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

// Creates the file at `path` (through its links) when it is missing, or else sets its
// access and modification times to now; its contents stay as they are. A device or FIFO
// is never opened, so nothing waits for a reader and no reader sees an end of file: only
// its times are set. A regular file the user may not open for writing is an error, as
// for every file a run writes, although only its times change.
Result<TouchedFile> touch_file_at(const std::string& path);

// The same, when only an error matters.
inline IoStatus touch_file(const std::string& path) {
    Result<TouchedFile> touched = touch_file_at(path);
    if (!touched.ok()) return touched.error();
    return std::nullopt;
}

// Removes what touch_file_at touched when that was a regular file and is still there;
// a device or FIFO, or a file that has taken its place, stays.
void remove_touched_file(const TouchedFile& touched) noexcept;

}  // namespace brimlet::harness
