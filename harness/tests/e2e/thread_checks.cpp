// A check program for threads that checks start with std::thread and pthread_create
// (not spawn_captured): what they print, the expectations they fail and the ways they
// end the process count for the check that started them. Beside them checks that pass
// and fail as usual, so that a test can see every other check reported once. Threads
// that stop are in thread_stop_checks.cpp; on POSIX systems thread_fork_checks.cpp forks.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <brimlet/assert.hpp>
#include <brimlet/check.hpp>
#include <brimlet/declare.hpp>

using namespace brimlet;

namespace {

void prints_and_fails_an_expectation() {
    std::cout << "from the thread\n";
    std::printf("printf from the thread %d\n", 2);
    expect_equal(1 + 1, 3);
}

void* prints_and_fails_from_pthread(void*) {
    prints_and_fails_an_expectation();
    return nullptr;
}

// A thread left behind by one check prints once the next check has started, long after
// its own check's output was taken; the next check waits for that line.
std::mutex left_behind_mutex;
std::condition_variable left_behind_changed;
bool next_check_started = false;
bool left_behind_printed = false;

// A thread left behind by one check ends the process while the next check runs, which did
// nothing wrong and passes when it runs again.
std::mutex late_end_mutex;
std::condition_variable late_end_changed;
bool late_end_next_started = false;

}  // namespace

BRIMLET_CHECK(a_passes) { std::cout << "a_passes printed\n"; }

BRIMLET_CHECK(b_fails) { assert_equal(1 + 1, 3); }

BRIMLET_CHECK(left_behind_a_starts_a_thread) {
    std::thread([] {
        std::unique_lock lock(left_behind_mutex);
        left_behind_changed.wait(lock, [] { return next_check_started; });
        std::cout << "printed after its check\n";
        std::printf("printf after its check\n");
        left_behind_printed = true;
        left_behind_changed.notify_all();
    }).detach();
}

BRIMLET_CHECK(left_behind_b_waits_for_it) {
    std::unique_lock lock(left_behind_mutex);
    next_check_started = true;
    left_behind_changed.notify_all();
    assert_true(left_behind_changed.wait_for(lock, std::chrono::seconds(20), [] { return left_behind_printed; }),
                "the thread left behind printed");
}

BRIMLET_CHECK(late_end_a_starts_a_thread) {
    std::thread([] {
        std::unique_lock lock(late_end_mutex);
        late_end_changed.wait(lock, [] { return late_end_next_started; });
        std::abort();
    }).detach();
}

BRIMLET_CHECK(late_end_b_runs_meanwhile) {
    {
        const std::lock_guard lock(late_end_mutex);
        late_end_next_started = true;
    }
    late_end_changed.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

BRIMLET_CHECK(pthread_prints_and_fails) {
    std::cout << "check before\n";
    pthread_t thread{};
    assert_equal(pthread_create(&thread, nullptr, &prints_and_fails_from_pthread, nullptr), 0);
    pthread_join(thread, nullptr);
    std::cout << "check after\n";
}

BRIMLET_CHECK(thread_prints_and_fails) {
    std::cout << "check before\n";
    std::thread(&prints_and_fails_an_expectation).join();
    std::cout << "check after\n";
}

BRIMLET_CHECK(thread_segfaults) {
    std::cout << "before the end of thread_segfaults\n";
    std::thread([] {
        volatile int* pointer = nullptr;
        *pointer = 1;
    }).join();
}

BRIMLET_CHECK(thread_aborts) {
    std::cout << "before the end of thread_aborts\n";
    std::thread([] { std::abort(); }).join();
}

BRIMLET_CHECK(z_passes) { std::cout << "z_passes printed\n"; }

int main() { run_registered_checks(); }
