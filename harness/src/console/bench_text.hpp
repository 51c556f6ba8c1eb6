#pragma once

#include <string>

#include "outcome/outcome.hpp"

namespace brimlet::harness {

// A benchmark's result: "{median, right-aligned in 14} ns/iter (+/- {max - min})", and
// " = {n} MB/s" when a throughput was measured.
std::string bench_text(const BenchSummary& summary);

// The number with two decimals and a comma between groups of three digits:
// 1234567.891 gives "1,234,567.89".
std::string group_thousands(double number);

}  // namespace brimlet::harness
