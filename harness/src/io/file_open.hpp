#pragma once

#include <string>

#include "io/output_error.hpp"

namespace brimlet::harness {

// How the files the user names for output (the log file, the report file, the files a
// test runner asks for) are opened where they stand. A device, a FIFO or a pipe is
// written in place and never created, emptied or replaced; only a regular file may be.

enum class OpenMode {
    Existing,       // only a file that is there: a missing one is the error NotFound
    CreateOrEmpty,  // a missing file is created, an existing regular file emptied
};

struct OpenedFile {
    int fd = -1;           // a descriptor of the C runtime, the caller's to close
    bool regular = false;  // a regular file; otherwise a device, a FIFO or a pipe
};

// Opens `path` for writing only, through its links, without waiting for a reader: a FIFO
// that no process has open for reading is an error at once that says so, not a run that
// hangs. Writes to the descriptor wait as usual.
Result<OpenedFile> open_for_writing(const std::string& path, OpenMode mode);

// The file `path` names once its symbolic links are followed: `path` itself when it is
// no link, otherwise the end of its links, which need not exist yet.
std::string link_target(const std::string& path);

}  // namespace brimlet::harness
