// A check program for the crash tests: checks that end their process in every way a
// check can, beside checks that pass and fail as usual, so that a test can see that the
// one that ended its process is named and every other one still reported once.
//
//   CRASH_STATIC_THREAD=1   a static initialiser starts a thread that the check
//                           `uses_static_thread` needs (a fork would lose it)
//   CRASH_SLOW_MS=N         how long `slow` sleeps (default 200)
//
// Every check that ends the process prints "before the end of <name>" first, so that
// its captured output can be found in the report.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/assert.hpp>
#include <brimlet/check.hpp>
#include <brimlet/declare.hpp>

using brimlet::assert_equal;

namespace {

void before_the_end(const char* name) { std::cout << "before the end of " << name << std::endl; }

void passes() { std::cout << "passes printed\n"; }
void fails() { assert_equal(1 + 1, 3); }

// Left in a failed state by one check, std::cout must work again for the next.
void leaves_the_stream_failed() {
    std::cout.setstate(std::ios::badbit);
    std::cout << "never seen\n";
}
void prints_to_the_stream() { std::cout << "printed after a failed stream\n"; }

// Deeper than any stack; the limit only keeps the compiler from calling it endless.
int recurse(long long depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth > (1LL << 40)) return frame[0];
    return recurse(depth + 1) + frame[0];
}

void ends_by_null_pointer() {
    before_the_end("ends_by_null_pointer");
    volatile int* pointer = nullptr;
    *pointer = 1;
}
void ends_by_abort() {
    before_the_end("ends_by_abort");
    std::abort();
}
void ends_by_terminate() {
    before_the_end("ends_by_terminate");
    std::terminate();
}
void ends_by_exit() {
    before_the_end("ends_by_exit");
    std::exit(0);
}
void ends_by_underscore_exit() {
    before_the_end("ends_by_underscore_exit");
    ::_exit(0);
}
void ends_by_quick_exit() {
    before_the_end("ends_by_quick_exit");
#if BRIMLET_HAVE_QUICK_EXIT
    std::quick_exit(3);
#else
    std::_Exit(3);
#endif
}
void ends_by_sigterm() {
    before_the_end("ends_by_sigterm");
    ::raise(SIGTERM);
}
void ends_by_sigfpe() {
    before_the_end("ends_by_sigfpe");
    ::raise(SIGFPE);
}
void ends_by_stack_overflow() {
    before_the_end("ends_by_stack_overflow");
    (void)recurse(0);
}

// An assertion in a function that may not throw: the stop cannot leave it.
void asserts_without_throwing() noexcept { assert_equal(std::string("left"), std::string("right")); }
void ends_by_assert_in_noexcept() {
    before_the_end("ends_by_assert_in_noexcept");
    asserts_without_throwing();
}

void ends_in_its_own_thread() {
    before_the_end("ends_by_own_thread");
    std::thread([] { std::abort(); }).join();
}

// C's printing functions, captured like the C++ streams.
void prints_through_stdio() {
    std::printf("printf %d\n", 1);
    std::puts("puts 2");
    std::fprintf(stderr, "stderr %d\n", 3);
    std::cout << "cout 4" << std::endl;
}

// Calls the entry again, as a check program's main would.
void reenters_the_entry() { brimlet::run_registered_checks(); }

void slow() {
    const char* ms = std::getenv("CRASH_SLOW_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 200));
}

// A service thread started before main, as a logging library's would be.
struct StaticService {
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0, answered = 0;
    bool running = std::getenv("CRASH_STATIC_THREAD") != nullptr;

    StaticService() {
        if (!running) return;
        std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return asked > answered; });
                answered = asked;
                changed.notify_all();
            }
        }).detach();
    }

    void ask() {
        if (!running) return;
        std::unique_lock lock(mutex);
        const int mine = ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return answered >= mine; });
    }
};
StaticService& service = *new StaticService;

void asks_the_static_thread() {
    service.ask();
    std::cout << "the static thread answered\n";
}

}  // namespace

BRIMLET_CHECK(a_passes) { passes(); }
BRIMLET_CHECK(b_fails) { fails(); }
BRIMLET_CHECK(crash_abort) { ends_by_abort(); }
BRIMLET_CHECK(crash_assert_in_noexcept) { ends_by_assert_in_noexcept(); }
BRIMLET_CHECK(crash_exit) { ends_by_exit(); }
BRIMLET_CHECK(crash_null_pointer) { ends_by_null_pointer(); }
BRIMLET_CHECK(crash_own_thread) { ends_in_its_own_thread(); }
BRIMLET_CHECK(crash_quick_exit) { ends_by_quick_exit(); }
BRIMLET_CHECK(crash_sigfpe) { ends_by_sigfpe(); }
BRIMLET_CHECK(crash_sigterm) { ends_by_sigterm(); }
BRIMLET_CHECK(crash_stack_overflow) { ends_by_stack_overflow(); }
BRIMLET_CHECK(crash_terminate) { ends_by_terminate(); }
BRIMLET_CHECK(crash_underscore_exit) { ends_by_underscore_exit(); }
BRIMLET_CHECK(printf_prints) { prints_through_stdio(); }
BRIMLET_CHECK(reenters) { reenters_the_entry(); }
BRIMLET_CHECK(slow_check) { slow(); }
BRIMLET_CHECK(stream_a_fails) { leaves_the_stream_failed(); }
BRIMLET_CHECK(stream_b_prints) { prints_to_the_stream(); }
BRIMLET_CHECK(uses_static_thread) { asks_the_static_thread(); }
BRIMLET_CHECK(z_passes) { passes(); }

int main() { brimlet::run_registered_checks(); }
