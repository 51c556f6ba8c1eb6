/*
 * Sends console text to one sink, coloured or plain, and returns the first error without trying
 * the remaining steps.
 */
#include "console/console_output.hpp"

#include <cstdint>

namespace brimlet::harness {

IoStatus ConsoleOutput::write_plain(std::string_view text) {
    Sink& out = sink();
    if (auto error = out.write(text)) return error;
    return out.flush();
}

IoStatus ConsoleOutput::write_colored(std::string_view text, Color color) {
    // Also keeps a null terminal from being dereferenced below, whatever `use_color_` says.
    if (!terminal_ || !use_color_) return write_plain(text);
    if (auto changed = terminal_->set_foreground(static_cast<std::uint8_t>(color)); !changed.ok()) {
        return changed.error();
    }
    if (auto error = terminal_->write(text)) return error;
    if (auto restored = terminal_->reset(); !restored.ok()) return restored.error();
    return terminal_->flush();
}

}  // namespace brimlet::harness
