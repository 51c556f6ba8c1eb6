#pragma once

#include <pthread.h>

// What the thread start of thread_inheritance_<platform>.cpp needs of the rest of core.
namespace brimlet::detail {

// Whether the calling thread has an expectation tally, read without touching its count.
bool has_expectation_tally() noexcept;

using ThreadStart = void* (*)(void*);
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

// Starts a thread through `next`, the system's thread start; when the calling thread
// works for a check, the new one inherits its capture target, expectation tally and
// check tag, and a fatal stop that escapes it is settled by detail::settle_thread_stop
// (capture.hpp): the check fails, and the thread ends.
int start_thread_for_check(ThreadCreate next, pthread_t* thread, const pthread_attr_t* attributes, ThreadStart start,
                           void* argument) noexcept;

// Defined beside the thread start. Nothing calls a pthread_create of ours by name, so
// capture.cpp refers to this instead: a program that links the capture from the static
// library then always links the thread start too.
void link_thread_inheritance() noexcept;

}  // namespace brimlet::detail
