#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "io/environment.hpp"
#include "io/sink.hpp"
#include "options/run_options.hpp"

namespace brimlet::harness {

// The help was asked for and has been written to standard output.
struct HelpShown {};

// A bad command line: the message the user is shown after "error: ".
struct CommandLineError {
    std::string message;
    friend bool operator==(const CommandLineError&, const CommandLineError&) = default;
};

using ParseOutcome = std::variant<RunOptions, HelpShown, CommandLineError>;

// Turns the whole argument list (program name first; it may be empty) and the
// environment into the run's options. The help and the --logfile deprecation warning
// are written to `out` during the parse; a failed write there is a CommandLineError.
// A bad shuffle-seed or time setting is a fatal stop rather than a CommandLineError: the
// fault lies in the environment, not in the arguments.
ParseOutcome parse_command_line(std::span<const std::string> arguments, const Environment& environment, Sink& out);

// The threshold of a check kind when no time setting gives one.
TimeThreshold default_threshold(CheckKind kind) noexcept;

// A time setting "WARN_TIME,CRITICAL_TIME" in milliseconds, e.g. "500,2000". A bad value
// is a fatal stop. Milliseconds beyond what Nanos holds saturate at its maximum.
TimeThreshold parse_time_setting(std::string_view name, std::string_view value);

// The time limits of a run: each kind's threshold from its time setting, else its default.
TimeLimits read_time_limits(bool ensure_time, const Environment& environment);

}  // namespace brimlet::harness
