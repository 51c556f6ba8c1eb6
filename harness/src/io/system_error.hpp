#pragma once

#include "io/output_error.hpp"

namespace brimlet::harness {

// The output error of the calling thread's last failed system call, with the system's
// own number and description of it: errno and strerror on POSIX systems, GetLastError
// and FormatMessage on Windows.
OutputError last_system_error();

}  // namespace brimlet::harness
