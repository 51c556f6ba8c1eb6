/*
 * Turns colour changes into escape sequences: a capability string is looked up in the description,
 * expanded with its parameters and written to the sink. A missing capability gives false, while a
 * failed expansion or write gives an error.
 */
#include "term/description_terminal.hpp"

#include <array>
#include <utility>

#include "term/expand.hpp"

namespace brimlet::harness {

DescriptionTerminal::DescriptionTerminal(TerminalDescription description, Sink& standard_out)
    : description_(std::move(description)), out_(standard_out) {
    const auto colors = description_.numbers.find("colors");
    if (colors != description_.numbers.end() && description_.strings.contains("setaf") &&
        description_.strings.contains("setab")) {
        color_count_ = colors->second;
    }
}

Result<bool> DescriptionTerminal::set_foreground(std::uint8_t color) {
    // With 8 colours, 12 becomes 4; with 16 it stays 12. With a count of 0 the result is still out
    // of range and is refused below.
    if (color >= 8 && color < 16 && color >= color_count_) color = static_cast<std::uint8_t>(color - 8);
    const auto setaf = description_.strings.find("setaf");
    if (color >= color_count_ || setaf == description_.strings.end()) return false;
    const std::array<std::int32_t, 1> parameters = {color};
    return send(setaf->second, parameters);
}

Result<bool> DescriptionTerminal::reset() {
    for (const char* name : {"sgr0", "sgr", "op"}) {
        const auto capability = description_.strings.find(std::string_view{name});
        // The first name present decides, even if its expansion fails. No parameters are passed,
        // so "sgr" sees nine zeros, which asks for every attribute off.
        if (capability != description_.strings.end()) return send(capability->second, {});
    }
    return false;
}

Result<bool> DescriptionTerminal::send(std::string_view capability, std::span<const std::int32_t> parameters) {
    // Variables belong to one expansion only.
    ExpansionVariables variables;
    auto bytes = expand_capability(capability, parameters, variables);
    // Nothing has been written at this point, so a malformed capability leaves no partial sequence
    // in the output.
    if (!bytes.ok()) return OutputError::invalid_data(bytes.error());
    if (auto error = out_.write(bytes.value())) return std::move(*error);
    return true;
}

}  // namespace brimlet::harness
