#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ending/handlers.hpp"

namespace brimlet::harness {

// Memory for one check thread, mapped once and reused by the checks that run there
// later. From low to high addresses: an inaccessible page, a stack for the signal
// handlers, another inaccessible page, and the thread's own stack, so that an overflow
// of either stack faults instead of running into other memory.
struct ThreadStackMemory {
    void* region = nullptr;
    std::size_t region_size = 0;
    // What pthread_attr_setstack gets: at least the size asked for, plus room for what
    // the threads library keeps at the top of a stack it is given (the thread's static
    // TLS and control block), so that the thread's own frames still have the whole size.
    void* stack = nullptr;
    std::size_t stack_size = 0;
    void* handler_stack = nullptr;
    std::size_t handler_stack_size = 0;
};

// Maps the memory of a thread whose own frames may take `usable` bytes; empty where the
// platform's threads take no stack of ours, or when the system has no memory for it.
std::optional<ThreadStackMemory> map_thread_stack(std::size_t usable);
void unmap_thread_stack(const ThreadStackMemory& memory) noexcept;

// Makes `stack` the calling thread's stack for signal handlers, or (null) takes it away
// again; nothing where the platform has no such stacks.
void use_handler_stack(void* stack, std::size_t size) noexcept;

// For a detached thread, whose end no join can wait for: sets `word` to 1 and has the
// system set it to 0 once the calling thread has ended, its stack no longer in use.
// False where the system cannot: the thread's memory is then never known to be free.
bool clear_when_ended(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace brimlet::harness
