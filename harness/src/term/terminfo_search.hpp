#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/environment.hpp"
#include "term/description_files.hpp"
#include "term/terminfo_reader.hpp"

namespace brimlet::harness {

// The path of the compiled description of terminal `name`, or nothing. Looks in
// TERMINFO, then TERMINFO_DIRS (or, without it, `home`/.terminfo and the system
// directories), under both the first letter and its hexadecimal code as sub-directory.
std::optional<std::string> find_description_file(std::string_view name, const Environment& environment,
                                                 const std::optional<std::string>& home,
                                                 const DescriptionFiles& files);

// The description of the terminal named by TERM, or why there is none. Under mintty,
// which may run without a description on the machine, the built-in one stands in.
TextResult<TerminalDescription> description_from_environment(const Environment& environment,
                                                             const std::optional<std::string>& home,
                                                             const DescriptionFiles& files);

// What mintty understands of colours, for when its own description cannot be read.
TerminalDescription mintty_description();

}  // namespace brimlet::harness
