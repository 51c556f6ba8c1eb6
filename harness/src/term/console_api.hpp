#pragma once

#include <cstdint>
#include <optional>

namespace brimlet::harness {

// An opaque console handle, as the system hands it out.
struct ConsoleHandle {
    std::uintptr_t value = 0;
};

// What the system reports of a console screen buffer; only the attribute word matters here.
struct ScreenBufferInfo {
    std::uint16_t attributes = 0;  // foreground in bits 0 to 3, background in bits 4 to 7
};

// The three console calls the console terminal makes, behind an interface of our own so
// that platforms without such a console and tests can stand in for them.
class ConsoleApi {
public:
    virtual ~ConsoleApi() = default;
    // The handle of standard output; it may well be no console at all.
    virtual ConsoleHandle standard_output_handle() = 0;
    // The screen buffer behind `handle`, or nothing when it is no console.
    virtual std::optional<ScreenBufferInfo> screen_buffer_info(ConsoleHandle handle) = 0;
    // Sets the attribute word for text written from now on; false when that failed.
    virtual bool set_text_attribute(ConsoleHandle handle, std::uint16_t attributes) = 0;
};

// The console layer of this platform: on Windows the console calls themselves; on POSIX
// systems standard output is never such a console, so reading the screen buffer fails
// and setting attributes changes nothing.
ConsoleApi& platform_console();

}  // namespace brimlet::harness
