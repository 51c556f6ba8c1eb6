// Windows has no symbol interposition: a program's own pthread_create would clash with
// the threads library's in the link. So the link renames instead: every program that
// links the core is linked with --wrap=pthread_create (core/CMakeLists.txt), which sends
// each call of pthread_create in the program and its static libraries (the C++ runtime's
// std::thread among them) to __wrap_pthread_create below, and the name
// __real_pthread_create to the threads library's own. A thread started through the
// system's CreateThread or _beginthreadex directly does not come here, and inherits
// nothing; spawn_captured passes the check on there too.
#include <pthread.h>

#include "thread_inheritance.hpp"

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, brimlet::detail::ThreadStart, void*);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     brimlet::detail::ThreadStart start, void* argument) {
    return brimlet::detail::start_thread_for_check(&__real_pthread_create, thread, attributes, start, argument);
}

namespace brimlet::detail {

void link_thread_inheritance() noexcept {}

}  // namespace brimlet::detail
