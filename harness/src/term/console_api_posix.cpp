/*
 * Plays the console on systems that have none: the buffer query yields nothing and setting
 * attributes reports false, so a ConsoleTerminal built on it starts from its own defaults, 7 on 0.
 */
#include "term/console_api.hpp"

#include <unistd.h>

namespace brimlet::harness {
namespace {

class NoConsole final : public ConsoleApi {
public:
    ConsoleHandle standard_output_handle() override { return {STDOUT_FILENO}; }
    std::optional<ScreenBufferInfo> screen_buffer_info(ConsoleHandle) override { return std::nullopt; }
    bool set_text_attribute(ConsoleHandle, std::uint16_t) override { return false; }
};

}  // namespace

ConsoleApi& platform_console() {
    static NoConsole console;
    return console;
}

}  // namespace brimlet::harness
