#include "run/out_of_memory.hpp"

#include <unistd.h>

#include <cstdlib>

namespace brimlet::harness {
namespace {

void write_all(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void end_for_lack_of_memory(std::string_view doing) noexcept {
    write_all("error: out of memory ");
    write_all(doing);
    write_all("\n");
    std::_Exit(101);
}

}  // namespace brimlet::harness
