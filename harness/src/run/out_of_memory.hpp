#pragma once

#include <string_view>

namespace brimlet::harness {

// Ends the process when the harness itself runs out of memory (copying a check's output,
// writing a report): "error: out of memory {doing}" on standard error and status 101,
// written without allocating, so that the end is clear rather than std::terminate's.
[[noreturn]] void end_for_lack_of_memory(std::string_view doing) noexcept;

}  // namespace brimlet::harness
