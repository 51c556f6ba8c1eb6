#include "this_thread_stack.hpp"

#include <pthread.h>

namespace brimlet::harness {

std::size_t this_thread_stack_size() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

}  // namespace brimlet::harness
