#pragma once

#include <cstddef>

namespace brimlet::harness {

// The size of the calling thread's stack as the system reports it (0 when it cannot).
std::size_t this_thread_stack_size();

}  // namespace brimlet::harness
