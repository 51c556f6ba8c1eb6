#pragma once

#include <cstdint>
#include <span>

#include "io/sink.hpp"
#include "term/terminal.hpp"
#include "term/terminfo_reader.hpp"

namespace brimlet::harness {

// Colours through the escape sequences of a terminal description. It keeps no colour
// state: every change expands its capability afresh. The sink is not owned and must
// outlive the terminal.
class DescriptionTerminal final : public Terminal {
public:
    DescriptionTerminal(TerminalDescription description, Sink& standard_out);

    IoStatus write(std::string_view bytes) override { return out_.write(bytes); }
    IoStatus flush() override { return out_.flush(); }

    // Bright colours the terminal cannot show become their plain forms; a colour still
    // beyond `color_count` is not shown (false). Nothing is flushed.
    Result<bool> set_foreground(std::uint8_t color) override;
    // Sends the first of "sgr0", "sgr" and "op" that the description has; false without any.
    Result<bool> reset() override;

    const TerminalDescription& description() const noexcept { return description_; }
    // "colors", but only when the description can set both foreground and background.
    std::uint32_t color_count() const noexcept { return color_count_; }

private:
    Result<bool> send(std::string_view capability, std::span<const std::int32_t> parameters);

    TerminalDescription description_;
    std::uint32_t color_count_ = 0;
    Sink& out_;
};

}  // namespace brimlet::harness
