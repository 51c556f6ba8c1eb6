/*
 * Chooses how colours reach standard output. Loading a description comes first and its success
 * alone decides; after a failure the error text is dropped and the console terminal takes over.
 */
#include "term/open_terminal.hpp"

#include "term/console_terminal.hpp"
#include "term/description_terminal.hpp"
#include "term/terminfo_search.hpp"

namespace brimlet::harness {

std::unique_ptr<Terminal> open_terminal(const Environment& environment, const std::optional<std::string>& home,
                                        const DescriptionFiles& files, Sink& standard_out, ConsoleApi& console) {
    auto description = description_from_environment(environment, home, files);
    // A description without usable colours still wins: its terminal then answers false to colour
    // changes, and the console is not tried.
    if (description.ok()) return std::make_unique<DescriptionTerminal>(std::move(description.value()), standard_out);
    return std::make_unique<ConsoleTerminal>(standard_out, console);
}

std::unique_ptr<Terminal> open_terminal(const Environment& environment, Sink& standard_out, ConsoleApi& console) {
    return open_terminal(environment, home_directory(environment), system_description_files(), standard_out,
                         console);
}

}  // namespace brimlet::harness
