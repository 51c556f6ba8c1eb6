// What a thread started by a thread that works for a check takes on from it: the check's
// capture target, expectation tally and check tag, as spawn_captured's threads do. The
// platform's thread start of thread_inheritance_<platform>.cpp comes here with the
// system's own start to hand the thread on to.
//
// A thread started by a thread that works for no check (the harness's own check
// threads, started by the main thread or a worker's; a static initialiser's service
// thread) passes straight through: no allocation, no wrapper.
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>
#include "thread_inheritance.hpp"

namespace brimlet::detail {
namespace {

// Any value but null, so that the key's destructor runs.
int marker = 0;
void* const inheritance_marker = &marker;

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
    const bool emptied_at_end = key && ::pthread_setspecific(*key, inheritance_marker) == 0;
    void* result = nullptr;
    try {
        result = start(argument);
    } catch (const FatalStop& stop) {
        // As for spawn_captured: the check's tally takes the stop, and the thread ends.
        settle_thread_stop(stop);
    }
    if (!emptied_at_end) empty_slots();
    return result;
}

}  // namespace

int start_thread_for_check(ThreadCreate next, pthread_t* thread, const pthread_attr_t* attributes, ThreadStart start,
                           void* argument) noexcept {
    if (current_capture_buffer() == nullptr && check_tag() == 0 && !has_expectation_tally()) {
        return next(thread, attributes, start, argument);
    }
    (void)emptying_key();
    auto* inheritance =
        new (std::nothrow) Inheritance{start, argument, capture_target(), expectation_tally(), check_tag()};
    if (inheritance == nullptr) return EAGAIN;
    const int error = next(thread, attributes, &run_inheriting, inheritance);
    if (error != 0) delete inheritance;
    return error;
}

}  // namespace brimlet::detail
