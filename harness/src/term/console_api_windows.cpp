#include "term/console_api.hpp"

#include <windows.h>

namespace brimlet::harness {
namespace {

HANDLE handle_of(ConsoleHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

// The console calls themselves. On a handle that is no console (a file, a pipe) they
// fail, and nothing changes.
class WindowsConsole final : public ConsoleApi {
public:
    ConsoleHandle standard_output_handle() override {
        return {reinterpret_cast<std::uintptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE))};
    }

    std::optional<ScreenBufferInfo> screen_buffer_info(ConsoleHandle handle) override {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!::GetConsoleScreenBufferInfo(handle_of(handle), &info)) return std::nullopt;
        return ScreenBufferInfo{info.wAttributes};
    }

    bool set_text_attribute(ConsoleHandle handle, std::uint16_t attributes) override {
        return ::SetConsoleTextAttribute(handle_of(handle), attributes) != 0;
    }
};

}  // namespace

ConsoleApi& platform_console() {
    static WindowsConsole console;
    return console;
}

}  // namespace brimlet::harness
