/*
 * Measures the calling thread's stack through the attributes pthread_getattr_np reports for a
 * running thread.
 */
#include "this_thread_stack.hpp"

#include <pthread.h>

#include <cstdint>

namespace brimlet::harness {

std::size_t this_thread_stack_size() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    // The attributes are filled in only on success, so only then are they read and destroyed.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

std::size_t this_thread_stack_room() {
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    // A local's address marks the current depth. The stack grows downwards, so with low at 0x10000
    // and this at 0x18000 the room is 0x8000, or 32768 bytes.
    const char here = 0;
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(&here) - reinterpret_cast<std::uintptr_t>(low));
}

}  // namespace brimlet::harness
