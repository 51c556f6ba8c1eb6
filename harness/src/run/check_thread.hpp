#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "io/environment.hpp"

namespace brimlet::harness {

inline constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// Stack size of check threads: the decimal byte count (optionally with a leading "+") in
// BRIMLET_TEST_STACK_SIZE, else 2 MiB; a value that is not such a number leaves the
// default. The entry reads it once per run, before the first check thread starts.
std::size_t read_stack_size(const Environment& environment);

// The work of a check thread, told whether it runs on a thread of its own.
using CheckBody = std::function<void(bool own_thread)>;

// What starts a thread; pthread_create outside tests, which replace it to simulate a
// refusal.
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// A started thread, joined by the run loop once its result has arrived.
class CheckThread {
public:
    // Starts `body` on a new thread with the given stack size. When the system refuses
    // the thread for a limit on threads, runs `body` on the calling thread instead and
    // returns empty; any other refusal is the fatal stop
    // "failed to spawn thread to run test: {error}".
    static std::optional<CheckThread> start_or_run(CheckBody body, std::size_t stack_size,
                                            ThreadCreate create = &pthread_create);

    CheckThread(CheckThread&& other) noexcept : handle_(other.handle_), joinable_(other.joinable_) {
        other.joinable_ = false;
    }
    CheckThread& operator=(CheckThread&&) = delete;
    ~CheckThread();

    // Waits for the thread.
    void join();
    // Lets an abandoned thread run on until the process ends.
    void detach();

private:
    explicit CheckThread(pthread_t handle) noexcept : handle_(handle), joinable_(true) {}

    pthread_t handle_;
    bool joinable_;
};

}  // namespace brimlet::harness
