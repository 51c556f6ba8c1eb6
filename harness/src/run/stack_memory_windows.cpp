#include "run/stack_memory.hpp"

// The threads library of MinGW-w64 makes its own stacks from the size it is given: check
// threads keep those, and there are no stacks for signal handlers to set.
namespace brimlet::harness {

std::optional<ThreadStackMemory> map_thread_stack(std::size_t) { return std::nullopt; }

void unmap_thread_stack(const ThreadStackMemory&) noexcept {}

void use_handler_stack(void*, std::size_t) noexcept {}

bool clear_when_ended(std::atomic<std::uint32_t>&) noexcept { return false; }

}  // namespace brimlet::harness
