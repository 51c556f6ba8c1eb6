#pragma once

#include <string>

#include "io/output_error.hpp"

namespace brimlet::harness {

// Creates the file at `path` when it is missing, or else sets its access and
// modification times to now; its contents stay as they are.
IoStatus touch_file(const std::string& path);

}  // namespace brimlet::harness
