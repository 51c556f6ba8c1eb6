#pragma once

#include <string>
#include <string_view>

#include "options/option_table.hpp"

namespace brimlet::harness {

// The help: the usage line with `program_name` exactly as the command line gave it, one
// row per entry of `table`, the notes on filters, order and capture, and the ways of
// declaring checks.
std::string help_text(std::string_view program_name, const OptionTable& table = option_table());

}  // namespace brimlet::harness
