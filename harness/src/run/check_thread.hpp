#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include "io/environment.hpp"
#include "options/run_options.hpp"
#include "outcome/outcome.hpp"
#include "run/result_queue.hpp"

namespace brimlet::harness {

inline constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// Stack size of check threads: the decimal byte count (optionally with a leading "+") in
// BRIMLET_TEST_STACK_SIZE, else 2 MiB; a value that is not such a number leaves the
// default. The entry reads it once per run, before the first check thread starts.
std::size_t read_stack_size(const Environment& environment);

// What starts a thread; pthread_create outside tests, which replace it to simulate a
// refusal.
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// What a check thread needs of the options, copied: a check abandoned by fail-fast may
// outlive the run.
class WorkerBoard;

struct CheckSettings {
    bool no_capture = false;
    std::optional<TimeLimits> time_limits;
    bool measure_every_check = false;
    // In a worker: where the check's output is copied as it is printed (worker_board.hpp).
    WorkerBoard* board = nullptr;
};

// One check's launch, stored in place in the slot of the thread that runs it and reused
// by the checks that run in that slot later, so that nothing of it is allocated per
// check.
struct CheckRecord {
    std::uint64_t id = 0;
    SelectedCheck check;
    CheckSettings settings;
    std::shared_ptr<ResultQueue> queue;
    // The check's capture buffer and expectation tally, reused while nobody else holds
    // them: a thread that a check started may keep them past the check's end, and the
    // next check then gets new ones rather than that thread's late output.
    CaptureTarget buffer;
    ExpectationCounter tally;
    // The result, left here by the body and moved into the queue.
    std::optional<CompletedCheck> completed;
};

// Runs the check of `record` on the calling thread, within the check's scope (its tag,
// capture target and tally, all cleared again before it returns), and leaves the result
// in `record.completed`. `own_thread` is false for a check run on the calling thread.
using CheckBody = void (*)(CheckRecord& record, bool own_thread);

// How check threads are started.
struct ThreadSettings {
    std::size_t stack_size = default_stack_size;
    ThreadCreate create = &pthread_create;
    // Each thread gets a stack of its own for the signal handlers, so that a check that
    // overflows its stack can still be named by them.
    bool handler_stacks = false;
    // How many checks are still to be started, when the launcher knows: no thread is
    // started ahead beyond them.
    std::size_t planned = std::numeric_limits<std::size_t>::max();
    // Threads detach themselves once their result is out, and their memory is reused
    // once the system tells they have ended, instead of being joined: for a worker
    // process, which a check may end at any moment, when an ended thread not yet joined
    // would be reported as leaked by a thread checker.
    bool detached = false;
};

// The check threads of one launcher. Every check runs on a new thread of its own, which
// ends with it; its stack comes from a pool of stacks kept for the process (each above
// an inaccessible guard page) and goes back there once the thread is joined. Threads are
// not only started by the launcher's thread: a thread whose quick check has ended, once
// out of the check's scope and before it delivers the result, starts a thread ahead that
// waits for the next check, so that the launcher's thread hands a check over rather than
// creating its thread. The launcher's thread alone starts checks and joins.
class CheckThreads {
public:
    CheckThreads(ThreadSettings settings, CheckBody body);
    // Threads started ahead are ended and joined; threads still running (abandoned by
    // fail-fast or an output error) run on, with their stacks, until the process ends.
    ~CheckThreads();
    CheckThreads(const CheckThreads&) = delete;
    CheckThreads& operator=(const CheckThreads&) = delete;

    // Starts check `id` with its result going to `queue`. When the system refuses a new
    // thread for a limit on threads, runs the check on the calling thread instead and
    // delivers its result before returning; any other refusal is the fatal stop
    // "failed to spawn thread to run test: {error}".
    void start(std::uint64_t id, const SelectedCheck& check, const CheckSettings& settings,
               const std::shared_ptr<ResultQueue>& queue);
    // Waits for the thread of check `id`, when it has one, and gives its stack back.
    void join(std::uint64_t id);
    // Joins every thread whose check has delivered its result; with detached threads,
    // takes back the memory of those that have ended.
    void join_finished();

    struct Slot;
    struct Shared;

private:
    void end_ahead();

    std::shared_ptr<Shared> shared_;
    std::vector<Slot*> running_;  // started and not yet joined
};

}  // namespace brimlet::harness
