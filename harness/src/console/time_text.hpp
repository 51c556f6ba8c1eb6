#pragma once

#include <string>

#include "options/run_options.hpp"

namespace brimlet::harness {

// A check's execution time as seconds with three decimals: "0.153s", "61.000s".
std::string check_time_text(Nanos time);

// A run's total time as seconds with two decimals: "0.02s".
std::string run_time_text(Nanos time);

}  // namespace brimlet::harness
