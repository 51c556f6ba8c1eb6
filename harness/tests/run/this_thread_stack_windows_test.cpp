#include "this_thread_stack.hpp"

#include <windows.h>

#include <cstdint>

namespace brimlet::harness {

// The reserved region: the threads library may round the size it was asked for, so the
// stack-size tests compare it on POSIX systems only.
std::size_t this_thread_stack_size() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

std::size_t this_thread_stack_room() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    ::GetCurrentThreadStackLimits(&low, &high);
    const char here = 0;
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&here) - low);
}

}  // namespace brimlet::harness
