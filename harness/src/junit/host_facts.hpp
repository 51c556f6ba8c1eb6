#pragma once

#include <ctime>
#include <string>

namespace brimlet::harness {

// The machine's name as the system gives it, or empty when it gives none.
std::string host_name();

// The calendar fields of a moment, in UTC.
std::tm utc_calendar(std::time_t moment);

}  // namespace brimlet::harness
