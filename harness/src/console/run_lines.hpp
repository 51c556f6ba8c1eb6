#pragma once

#include <cstdint>
#include <optional>

#include "console/console_output.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// The lines both console formats share around the results.

// "\nrunning {count} test(s)", with " (shuffle seed: {seed})" so that a shuffled run
// can be repeated.
IoStatus write_run_start(ConsoleOutput& out, std::uint64_t count, std::optional<std::uint64_t> seed);

// "test {name} has been running for over 60 seconds\n", with the bare name.
IoStatus write_timeout_notice(ConsoleOutput& out, const SelectedCheck& check);

// "\ntest result: {ok|FAILED}. {counts}; finished in {time}\n\n"; only the status word
// is coloured.
IoStatus write_summary(ConsoleOutput& out, const RunState& state);

}  // namespace brimlet::harness
