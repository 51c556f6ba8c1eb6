#pragma once

#include <memory>
#include <optional>
#include <string>

#include "io/environment.hpp"
#include "io/sink.hpp"
#include "term/console_api.hpp"
#include "term/description_files.hpp"
#include "term/terminal.hpp"

namespace brimlet::harness {

// The terminal over standard output: driven by the description that TERM names when
// one can be found and read, otherwise by the console's text attributes. Never fails,
// and why no description was usable is never shown. The sink and the console must
// outlive the terminal.
std::unique_ptr<Terminal> open_terminal(const Environment& environment, const std::optional<std::string>& home,
                                        const DescriptionFiles& files, Sink& standard_out, ConsoleApi& console);

// The same over the real file system and the user's home directory.
std::unique_ptr<Terminal> open_terminal(const Environment& environment, Sink& standard_out, ConsoleApi& console);

// HOME when it is set and not empty, else the home directory of the user's account.
std::optional<std::string> home_directory(const Environment& environment);

// Whether standard output is a terminal; a pseudo-terminal counts.
bool stdout_is_terminal();

}  // namespace brimlet::harness
