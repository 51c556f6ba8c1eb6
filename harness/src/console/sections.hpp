#pragma once

#include <span>
#include <string_view>

#include "console/console_output.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// A titled section of the run's end: the captured output of each entry that has any,
// in arrival order, then the title again over the names sorted byte-wise. Output that
// is not valid UTF-8 is shown with U+FFFD in place of each invalid sequence.
IoStatus write_section(ConsoleOutput& out, std::span<const RunEntry> entries, std::string_view title);

}  // namespace brimlet::harness
