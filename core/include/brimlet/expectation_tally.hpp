#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brimlet {

// Told of a fatal stop that escaped a thread a check started after the check had ended:
// the check's result is settled and cannot fail any more, so the harness reports the
// stop on its own. Called on the stopping thread.
class LateThreadStops {
public:
    // `tag` and `check_name` are those the tally was opened with; `message` is the
    // stop's message as its report shows it.
    virtual void thread_stopped_late(std::uint64_t tag, std::string_view check_name, std::string_view message) = 0;

protected:
    ~LateThreadStops() = default;
};

// What a check shares with the threads it starts: the count of its failed expectations
// and the fatal stops that escape those threads. The harness gives each check a fresh
// one on the check's thread; threads the check starts (with `spawn_captured`, and with
// std::thread or pthread_create) share it, so their failures count against the same
// check.
struct ExpectationTally {
    std::atomic<std::uint64_t> failed{0};

    // For the harness, before the check runs: no failure counted, no thread stopped,
    // and a stop after `close` goes to `late` (which may be null) with this tag and name.
    // The name must outlive every thread of the check (a descriptor's name does).
    void open(std::uint64_t tag, std::string_view check_name, std::shared_ptr<LateThreadStops> late);

    // For a thread of the check whose routine ended by a fatal stop (its report is
    // written already). While the check runs, the first such stop's message is kept for
    // the check's result; once the check has closed the tally, `late` is told instead.
    // False when there is nobody to tell: the caller then ends the process.
    bool thread_stopped(std::string_view message);

    // For the harness, when the check's function has returned or stopped: the message
    // of the first thread that stopped meanwhile, if any. Stops after this are late.
    std::optional<std::string> close();

private:
    std::mutex mutex_;
    std::optional<std::string> first_stop_;
    bool closed_ = false;
    std::uint64_t tag_ = 0;
    std::string_view check_name_;
    std::shared_ptr<LateThreadStops> late_;
};

using ExpectationCounter = std::shared_ptr<ExpectationTally>;

// The calling thread's tally (null outside a check), and its replacement.
ExpectationCounter expectation_tally() noexcept;
ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept;

}  // namespace brimlet
