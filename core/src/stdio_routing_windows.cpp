#include "stdio_routing.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The C runtime's streams cannot be replaced by streams of the program's own here, so
// the program's calls of the C printing functions are renamed to these by the linker
// (--wrap, see core/CMakeLists.txt), the C++ runtime's calls too: bytes for stdout or
// stderr from a thread whose output is captured go to its capture target; everything
// else goes on to the C runtime's own function (__real_...). The C++ compilers' printf
// family is MinGW-w64's (__mingw_vfprintf); C code built without it calls the C runtime's.
// Bytes written to the descriptors or handles directly stay uncaptured, as on POSIX
// systems.

extern "C" {
int __real___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments);
int __real_vfprintf(std::FILE* stream, const char* format, va_list arguments);
int __real_puts(const char* text);
int __real_fputs(const char* text, std::FILE* stream);
int __real_putchar(int c);
int __real_fputc(int c, std::FILE* stream);
int __real_putc(int c, std::FILE* stream);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
}

namespace brimlet::detail {
namespace {

// Whether what is written to `stream` now goes to the calling thread's capture target.
bool routed(std::FILE* stream) noexcept { return (stream == stdout || stream == stderr) && capturing_output(); }

using FormattedPrint = int (*)(std::FILE*, const char*, va_list);
using CharacterPrint = int (*)(int, std::FILE*);

// Formatted into a buffer on the stack, or a string when that is too small, for the
// capture target; otherwise printed by the C runtime's `print`.
int print_formatted(std::FILE* stream, const char* format, va_list arguments, FormattedPrint print) {
    if (!routed(stream)) return print(stream, format, arguments);
    va_list again;
    va_copy(again, arguments);
    char small[512];
    const int length = __mingw_vsnprintf(small, sizeof small, format, arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        capture_output({small, static_cast<std::size_t>(length)});
    } else if (length >= 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        __mingw_vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        capture_output(text);
    }
    va_end(again);
    return length;
}

int print_character(int c, std::FILE* stream, CharacterPrint print) {
    if (!routed(stream)) return print(c, stream);
    const char byte = static_cast<char>(c);
    capture_output({&byte, 1});
    return static_cast<unsigned char>(byte);
}

}  // namespace

void route_stdio() {}

}  // namespace brimlet::detail

using brimlet::detail::capture_output;
using brimlet::detail::print_character;
using brimlet::detail::print_formatted;
using brimlet::detail::routed;

extern "C" {

int __wrap___mingw_vfprintf(std::FILE* stream, const char* format, va_list arguments) {
    return print_formatted(stream, format, arguments, &__real___mingw_vfprintf);
}

int __wrap_vfprintf(std::FILE* stream, const char* format, va_list arguments) {
    return print_formatted(stream, format, arguments, &__real_vfprintf);
}

int __wrap_vprintf(const char* format, va_list arguments) { return __wrap_vfprintf(stdout, format, arguments); }

int __wrap_fprintf(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = __wrap_vfprintf(stream, format, arguments);
    va_end(arguments);
    return length;
}

int __wrap_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = __wrap_vfprintf(stdout, format, arguments);
    va_end(arguments);
    return length;
}

// The line and its end in one piece, as one call of puts prints them.
int __wrap_puts(const char* text) {
    if (!routed(stdout)) return __real_puts(text);
    const std::size_t length = std::strlen(text);
    char small[512];
    if (length < sizeof small) {
        std::memcpy(small, text, length);
        small[length] = '\n';
        capture_output({small, length + 1});
    } else {
        capture_output(std::string(text, length) + "\n");
    }
    return 0;
}

int __wrap_fputs(const char* text, std::FILE* stream) {
    if (!routed(stream)) return __real_fputs(text, stream);
    capture_output(text);
    return 0;
}

int __wrap_fputc(int c, std::FILE* stream) { return print_character(c, stream, &__real_fputc); }

int __wrap_putc(int c, std::FILE* stream) { return print_character(c, stream, &__real_putc); }

int __wrap_putchar(int c) {
    return print_character(c, stdout, [](int character, std::FILE*) { return __real_putchar(character); });
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    if (!routed(stream) || size == 0 || count == 0) return __real_fwrite(data, size, count, stream);
    capture_output({static_cast<const char*>(data), size * count});
    return count;
}

}  // extern "C"
