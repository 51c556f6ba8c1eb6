#pragma once

#include <cstddef>

namespace brimlet::harness {

// The size of the calling thread's stack as the system reports it (0 when it cannot).
std::size_t this_thread_stack_size();

// The room the calling thread's frames have: from this function's frame down to the
// lowest address of its stack (0 when the system cannot tell).
std::size_t this_thread_stack_room();

}  // namespace brimlet::harness
