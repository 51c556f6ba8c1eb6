#include "term/console_terminal.hpp"

#include <array>

namespace brimlet::harness {
namespace {

// Console bits by colour number: the console orders its primaries blue, green, red
// from the lowest bit, the colour numbers red, green, blue.
constexpr std::array<std::uint16_t, 8> bits_of_color = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<std::uint8_t, 8> color_of_bits = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint16_t intensity = 8;

}  // namespace

std::uint16_t console_color_bits(std::uint8_t color) noexcept {
    const std::uint16_t bits = bits_of_color[color % 8];
    return color >= 8 ? static_cast<std::uint16_t>(bits | intensity) : bits;
}

std::uint8_t color_from_console_bits(std::uint16_t bits) noexcept {
    const std::uint8_t color = color_of_bits[bits & 7];
    return (bits & intensity) != 0 ? static_cast<std::uint8_t>(color + 8) : color;
}

std::uint16_t console_attribute_word(std::uint8_t foreground, std::uint8_t background) noexcept {
    return static_cast<std::uint16_t>(console_color_bits(foreground) | console_color_bits(background) << 4);
}

ConsoleTerminal::ConsoleTerminal(Sink& standard_out, ConsoleApi& console) : out_(standard_out), console_(console) {
    if (const auto info = console_.screen_buffer_info(console_.standard_output_handle())) {
        default_foreground_ = color_from_console_bits(info->attributes & 0x0F);
        default_background_ = color_from_console_bits((info->attributes >> 4) & 0x0F);
    }
    foreground_ = default_foreground_;
    background_ = default_background_;
}

Result<bool> ConsoleTerminal::set_foreground(std::uint8_t color) {
    foreground_ = color;
    apply();
    return true;
}

Result<bool> ConsoleTerminal::reset() {
    foreground_ = default_foreground_;
    background_ = default_background_;
    apply();
    return true;
}

void ConsoleTerminal::apply() {
    // Text already written must keep the colour it was written in; a flush that fails
    // will show up again at the report's next write.
    (void)out_.flush();
    (void)console_.set_text_attribute(console_.standard_output_handle(),
                                      console_attribute_word(foreground_, background_));
}

}  // namespace brimlet::harness
