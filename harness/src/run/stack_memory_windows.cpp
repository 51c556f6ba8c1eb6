#include "run/stack_memory.hpp"

#include <windows.h>

// The threads library of MinGW-w64 makes its own stacks from the size it is given: check
// threads keep those. There are no stacks for signal handlers; what stands for one is
// the thread's stack guarantee, the part of its stack the system keeps in reserve for
// the handler of a stack overflow (see run/worker_windows.cpp).
namespace brimlet::harness {

std::optional<ThreadStackMemory> map_thread_stack(std::size_t) { return std::nullopt; }

void unmap_thread_stack(const ThreadStackMemory&) noexcept {}

void use_handler_stack(void* stack, std::size_t size) noexcept {
    if (stack == nullptr) return;  // the guarantee stays with the thread, which ends soon
    ULONG guarantee = static_cast<ULONG>(size);
    (void)::SetThreadStackGuarantee(&guarantee);
}

bool clear_when_ended(std::atomic<std::uint32_t>&) noexcept { return false; }

}  // namespace brimlet::harness
