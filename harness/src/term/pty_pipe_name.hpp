#pragma once

#include <string_view>

namespace brimlet::harness {

// Whether `name`, the name of a named pipe as Windows gives it for a handle (without the
// device prefix), is one through which an MSYS or Cygwin terminal stands in for a
// console: "\msys-" or "\cygwin-", a hexadecimal installation key, "-pty", the terminal's
// number, then "-to-master" or "-from-master" (also with a suffix after it, as newer
// releases add). Programs run in mintty and similar terminals see such a pipe as their
// standard output, and it counts as a terminal.
bool is_pty_pipe_name(std::string_view name) noexcept;

}  // namespace brimlet::harness
