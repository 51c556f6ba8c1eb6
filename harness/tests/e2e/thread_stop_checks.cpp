// The checks of thread_checks whose threads end by a failed assertion, one of each for
// std::thread, pthread_create and spawn_captured: while the check runs (it joins the
// thread), which fails the check, and after the check was reported, which fails the run.
// A late thread is let go by the check after its own, which then waits for its end, so
// that the stop comes while that check runs, never sooner or later.
#include <pthread.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include <brimlet/assert.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/declare.hpp>

using namespace brimlet;

namespace {

void fails_an_assertion() { assert_equal(1 + 1, 3); }

void* pthread_fails_an_assertion(void*) {
    fails_an_assertion();
    return nullptr;
}

// The check's own thread goes on after the thread that stopped.
template <class Start>
void joins_a_thread_that_stops(Start&& start) {
    std::cout << "before the thread stops\n";
    start();
    std::cout << "after the thread stopped\n";
}

// Holds a thread back until the next check lets it go.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

Gate std_thread_gate, pthread_gate, spawned_gate;
// Never destroyed: a run of the first check alone leaves its thread waiting, and a
// joinable thread that is destroyed ends the process.
std::thread& std_thread_left = *new std::thread;
std::thread& spawned_left = *new std::thread;
pthread_t pthread_left{};
bool pthread_started = false;

void fails_when_let_go(Gate& gate) {
    gate.wait();
    fails_an_assertion();
}

void* pthread_fails_when_let_go(void*) {
    fails_when_let_go(pthread_gate);
    return nullptr;
}

}  // namespace

BRIMLET_CHECK(stop_joined_pthread_create) {
    joins_a_thread_that_stops([] {
        pthread_t thread{};
        assert_equal(pthread_create(&thread, nullptr, &pthread_fails_an_assertion, nullptr), 0);
        pthread_join(thread, nullptr);
    });
}

BRIMLET_CHECK(stop_joined_spawn_captured) {
    joins_a_thread_that_stops([] { spawn_captured(&fails_an_assertion).join(); });
}

BRIMLET_CHECK(stop_joined_std_thread) {
    joins_a_thread_that_stops([] { std::thread(&fails_an_assertion).join(); });
}

BRIMLET_CHECK(stop_late_pthread_create_a_passes) {
    assert_equal(pthread_create(&pthread_left, nullptr, &pthread_fails_when_let_go, nullptr), 0);
    pthread_started = true;
}

BRIMLET_CHECK(stop_late_pthread_create_b_lets_it_go) {
    pthread_gate.open();
    if (pthread_started) pthread_join(pthread_left, nullptr);
}

BRIMLET_CHECK(stop_late_spawn_captured_a_passes) {
    spawned_left = spawn_captured([] { fails_when_let_go(spawned_gate); });
}

BRIMLET_CHECK(stop_late_spawn_captured_b_lets_it_go) {
    spawned_gate.open();
    if (spawned_left.joinable()) spawned_left.join();
}

BRIMLET_CHECK(stop_late_std_thread_a_passes) {
    std_thread_left = std::thread([] { fails_when_let_go(std_thread_gate); });
}

BRIMLET_CHECK(stop_late_std_thread_b_lets_it_go) {
    std_thread_gate.open();
    if (std_thread_left.joinable()) std_thread_left.join();
}
