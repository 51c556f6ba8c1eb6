// A pthread_create of our own, in front of the C library's, so that a thread a check
// starts with std::thread or pthread_create works for that check: it inherits the
// check's capture target, expectation tally and check tag, as spawn_captured's threads
// do. A program's own definition comes first in the dynamic linker's search order, before
// every shared library, so the C++ runtime's std::thread reaches it as well as the
// program's direct calls; it hands the start on to the definition the search would have
// found next.
//
// A thread started by a thread that works for no check (the harness's own check
// threads, started by the main thread or a worker's; a static initialiser's service
// thread) passes straight through: no allocation, no wrapper.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <threads.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>
#include "thread_inheritance.hpp"

using ThreadStart = void* (*)(void*);
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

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

// What the new thread takes on from the thread that started it.
struct Inheritance {
    ThreadStart start;
    void* argument;
    CaptureTarget target;
    ExpectationCounter tally;
    std::uint64_t tag;
};

void empty_slots(void* = nullptr) noexcept {
    set_capture_target(nullptr);
    set_expectation_tally(nullptr);
    set_check_tag(0);
}

// The slots are emptied by a thread-specific value's destructor, which runs at the end
// of the thread however it ends: by returning, by pthread_exit or by cancellation (both
// unwind on glibc), and after the thread's own thread_local destructors, whose output
// is still the check's. Unwinding finds no cleanup of ours on its way: in a program with
// the unwinder linked statically, pthread_exit's unwinding (which the C library's copy
// of the unwinder does) aborts at the first cleanup compiled against the other copy.
std::optional<pthread_key_t> make_emptying_key() noexcept {
    pthread_key_t key{};
    if (::pthread_key_create(&key, &empty_slots) != 0) return std::nullopt;
    return key;
}

const std::optional<pthread_key_t>& emptying_key() noexcept {
    static const std::optional<pthread_key_t> key = make_emptying_key();
    return key;
}

void* run_inheriting(void* raw) {
    auto* inheritance = static_cast<Inheritance*>(raw);
    const ThreadStart start = inheritance->start;
    void* const argument = inheritance->argument;
    set_capture_target(std::move(inheritance->target));
    set_expectation_tally(std::move(inheritance->tally));
    set_check_tag(inheritance->tag);
    delete inheritance;
    const auto& key = emptying_key();
    const bool emptied_at_end = key && ::pthread_setspecific(*key, &next_create) == 0;
    void* result = nullptr;
    try {
        result = start(argument);
    } catch (const FatalStop&) {
        // Nothing is left to end but the process: as for spawn_captured, the check's
        // output, this stop's report included, goes to standard output first.
        release_captured_output();
        std::abort();
    }
    if (!emptied_at_end) empty_slots();
    return result;
}

}  // namespace

void link_thread_inheritance() noexcept {}

}  // namespace brimlet::detail

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, ThreadStart start,
                              void* argument) noexcept {
    using namespace brimlet;
    const ThreadCreate next = detail::next_thread_create();
    if (current_capture_buffer() == nullptr && check_tag() == 0 && !detail::has_expectation_tally()) {
        return next(thread, attributes, start, argument);
    }
    (void)detail::emptying_key();
    auto* inheritance = new (std::nothrow)
        detail::Inheritance{start, argument, capture_target(), expectation_tally(), check_tag()};
    if (inheritance == nullptr) return EAGAIN;
    const int error = next(thread, attributes, &detail::run_inheriting, inheritance);
    if (error != 0) delete inheritance;
    return error;
}
