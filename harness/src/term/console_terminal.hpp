#pragma once

#include <cstdint>

#include "io/sink.hpp"
#include "term/console_api.hpp"
#include "term/terminal.hpp"

namespace brimlet::harness {

// The attribute bits of `color` in the foreground position (shift them left by 4 for the
// background): red 4, green 2, blue 1 combined, and intensity 8 for the bright colours.
std::uint16_t console_color_bits(std::uint8_t color) noexcept;

// The colour of the four attribute bits in the foreground position of `bits`.
std::uint8_t color_from_console_bits(std::uint16_t bits) noexcept;

// The whole attribute word for a foreground and a background colour.
std::uint16_t console_attribute_word(std::uint8_t foreground, std::uint8_t background) noexcept;

// Colours through the text attributes of a console. The colours in force when it was
// made are its defaults, and every reset returns to them. Neither the sink nor the
// console is owned; both must outlive the terminal.
class ConsoleTerminal final : public Terminal {
public:
    ConsoleTerminal(Sink& standard_out, ConsoleApi& console);

    IoStatus write(std::string_view bytes) override { return out_.write(bytes); }
    IoStatus flush() override { return out_.flush(); }

    // Both always succeed: a console call that fails changes nothing and is not reported.
    Result<bool> set_foreground(std::uint8_t color) override;
    Result<bool> reset() override;

    std::uint8_t default_foreground() const noexcept { return default_foreground_; }
    std::uint8_t default_background() const noexcept { return default_background_; }
    std::uint8_t foreground() const noexcept { return foreground_; }
    std::uint8_t background() const noexcept { return background_; }

private:
    void apply();

    Sink& out_;
    ConsoleApi& console_;
    std::uint8_t default_foreground_ = 7;
    std::uint8_t default_background_ = 0;
    std::uint8_t foreground_ = 7;
    std::uint8_t background_ = 0;
};

}  // namespace brimlet::harness
