// A pthread_create of our own, in front of the C library's, so that a thread a check
// starts with std::thread or pthread_create works for that check: it inherits the
// check's capture target, expectation tally and check tag, as spawn_captured's threads
// do. A program's own definition comes first in the dynamic linker's search order, before
// every shared library, so the C++ runtime's std::thread reaches it as well as the
// program's direct calls; it hands the start on to the definition the search would have
// found next (thread_inheritance.cpp does the rest).
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <threads.h>
#endif

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "thread_inheritance.hpp"

using brimlet::detail::ThreadCreate;
using brimlet::detail::ThreadStart;

// The sanitizer runtimes define pthread_create as a weak alias of their interceptor.
// Linked into the program (clang's default), that weak definition gives way to ours, and
// the search for the next definition skips it for the C library's: the interceptor is
// then reached by its own name. A runtime loaded as a shared library (GCC's default)
// exports the same name, and without a sanitizer the name stays null.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, ThreadStart, void*)
    __attribute__((weak));

#if defined(__GLIBC__)
// A program linked wholly static has no dynamic linker to ask for the next definition.
// There the C library's own pthread_create is a weak alias of __pthread_create, which
// its shared build does not export: found, it is the one to call. The reference to
// thrd_create, which starts its threads through __pthread_create, links that member
// of the static library in; with the shared library it costs nothing.
extern "C" int __pthread_create(pthread_t*, const pthread_attr_t*, ThreadStart, void*) __attribute__((weak));
[[gnu::used]] static int (*const keep_static_thread_create)(thrd_t*, thrd_start_t, void*) = &thrd_create;
static ThreadCreate static_thread_create() noexcept { return &__pthread_create; }
#else
static ThreadCreate static_thread_create() noexcept { return nullptr; }
#endif

namespace brimlet::detail {
namespace {

// Resolved at the first thread start, which may come from a static initialiser before
// main. Threads that race to resolve it find the same definition and store the same
// value, so no lock is needed; a forked worker keeps the value, which stays valid in a
// copy of the same address space, and a program started again resolves it afresh.
std::atomic<ThreadCreate> next_create{nullptr};

[[noreturn]] void no_next_create() noexcept {
    constexpr std::string_view message = "error: the C library's pthread_create cannot be found\n";
    (void)!::write(STDERR_FILENO, message.data(), message.size());
    std::abort();
}

ThreadCreate next_thread_create() noexcept {
    ThreadCreate found = next_create.load(std::memory_order_acquire);
    if (found != nullptr) return found;
    if (&__interceptor_pthread_create != nullptr) {
        found = &__interceptor_pthread_create;
    } else if (const ThreadCreate static_create = static_thread_create()) {
        found = static_create;
    } else {
        found = reinterpret_cast<ThreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    }
    if (found == nullptr) no_next_create();
    next_create.store(found, std::memory_order_release);
    return found;
}

}  // namespace

void link_thread_inheritance() noexcept {}

}  // namespace brimlet::detail

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, ThreadStart start,
                              void* argument) noexcept {
    return brimlet::detail::start_thread_for_check(brimlet::detail::next_thread_create(), thread, attributes, start,
                                                   argument);
}
