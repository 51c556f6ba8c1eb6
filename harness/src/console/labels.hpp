#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "console/console_output.hpp"
#include <brimlet/check.hpp>
#include "options/run_options.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// The check's name, filled with spaces to `name_width` bytes when it is filled on the
// right (benchmarks run as benchmarks, so their result columns line up). Never cut.
std::string filled_name(const SelectedCheck& check, std::size_t name_width);

// "test {filled name} ... ", with " - {mode}" before the dots for should-panic and
// compile checks, written at once. The label is made in `scratch`, which the caller
// keeps, so that a label allocates nothing once the scratch has grown.
IoStatus write_check_label(ConsoleOutput& out, const SelectedCheck& check, std::size_t name_width,
                           std::string& scratch);

// Colours need a terminal that shows them: Auto colours only when the report owns
// standard output (capture on) and standard output is a terminal.
bool use_color_for(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept;

// The fill width of a run, taken over the whole registry before selection: the length
// of the longest benchmark name. Without benchmarks it is the last entry's name length,
// which nothing ever fills to.
std::size_t name_width_of(std::span<const CheckDescriptor> registry) noexcept;

}  // namespace brimlet::harness
