#include "stdio_routing.hpp"

#include <sys/types.h>

#include <cstdio>

namespace brimlet::detail {

#if defined(__GLIBC__)
namespace {

// C's stdout and stderr become unbuffered streams whose bytes go, like the C++ streams',
// to the writing thread's capture target, or else on to the original stream (the one
// std::cout writes through too, so their order holds), flushed. An unbuffered stream
// still hands each printf call over in one piece.
struct StdioRoute {
    std::FILE* original;
};

ssize_t route_stdio_write(void* cookie, const char* data, std::size_t size) {
    if (capture_output({data, size})) return static_cast<ssize_t>(size);
    std::FILE* original = static_cast<StdioRoute*>(cookie)->original;
    const std::size_t written = std::fwrite(data, 1, size, original);
    if (std::fflush(original) != 0 && written == 0) return -1;
    return static_cast<ssize_t>(written);
}

}  // namespace

void route_stdio() {
    static StdioRoute out{stdout}, err{stderr};
    const cookie_io_functions_t functions{nullptr, &route_stdio_write, nullptr, nullptr};
    if (FILE* routed = ::fopencookie(&out, "w", functions)) {
        std::setvbuf(routed, nullptr, _IONBF, 0);
        stdout = routed;
    }
    if (FILE* routed = ::fopencookie(&err, "w", functions)) {
        std::setvbuf(routed, nullptr, _IONBF, 0);
        stderr = routed;
    }
}
#else
// Elsewhere C's streams are left as they are: their output is not captured.
void route_stdio() {}
#endif

}  // namespace brimlet::detail
