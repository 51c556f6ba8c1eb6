#pragma once

namespace brimlet::harness {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, lowest first. Run
// before any file is created: a program started with standard output closed would
// otherwise get its log or report file as descriptor 1 and write the console report
// into it.
void open_missing_standard_descriptors() noexcept;

}  // namespace brimlet::harness
