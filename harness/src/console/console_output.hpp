#pragma once

#include <string_view>

#include "io/output_error.hpp"
#include "io/sink.hpp"
#include "term/terminal.hpp"

namespace brimlet::harness {

// Where both console formats write: standard output, through its terminal when there
// is one. Every write ends with a flush, so a serial run shows a check's label while
// the check runs. Neither the sink nor the terminal is owned; both must outlive this.
class ConsoleOutput {
public:
    // A null `terminal` means plain standard output: nothing is ever coloured.
    ConsoleOutput(Sink& standard_out, Terminal* terminal, bool use_color) noexcept
        : standard_out_(standard_out), terminal_(terminal), use_color_(use_color) {}

    // Writes every byte of `text`, then flushes.
    IoStatus write_plain(std::string_view text);

    // As write_plain, framed by a colour change and a reset when colours are used.
    // Whether the terminal could show the colour does not matter; only its errors do.
    IoStatus write_colored(std::string_view text, Color color);

    // The sink every byte goes to: the terminal when there is one.
    Sink& sink() noexcept { return terminal_ ? static_cast<Sink&>(*terminal_) : standard_out_; }
    bool use_color() const noexcept { return use_color_; }

private:
    Sink& standard_out_;
    Terminal* terminal_;
    bool use_color_;
};

}  // namespace brimlet::harness
