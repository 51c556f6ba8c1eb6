#include "run/out_of_memory.hpp"

#include <unistd.h>

#include <cstdlib>

namespace brimlet::harness {
namespace {

void write_all(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        // At most 1 GiB a call: the count is an unsigned int on some platforms.
        const unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
        const auto n = ::write(STDERR_FILENO, bytes.data(), chunk);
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
