#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace brimlet::harness {

// How a thread that waits for the next of many quick events (the results of a run of
// short checks, the commands a worker is sent) first looks again for a moment before it
// blocks. Waking a blocked thread costs the waker a system call and the sleeper tens of
// microseconds on a virtual machine, whose idle processors the host must wake: with
// checks that take a few microseconds each that is most of a run's time, on every hop of
// every check. So while events come on average closer together than the window, the
// waiter looks again for up to that window, yielding its processor between looks, and
// only then blocks. When they come further apart (checks that do real work, which need
// every processor) it blocks at once and costs no processor time.
class BriefSpin {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::microseconds window{50};

    // Calls `ready` until it gives true or the window has passed, when events have come
    // often of late; returns its last answer (false: block now).
    template <typename Ready>
    bool look(Ready&& ready) {
        if (mean_gap_ >= window) return false;
        const clock::time_point start = clock::now();
        do {
            if (ready()) return true;
            std::this_thread::yield();
        } while (clock::now() - start < window);
        return false;
    }

    // Called when an event has come, whether found by looking or by blocking.
    void saw_event() {
        const clock::time_point now = clock::now();
        // A moving mean over about the last eight gaps; a long pause counts as a bounded
        // gap, so that a burst after it is soon seen for what it is.
        const clock::duration gap = std::min<clock::duration>(now - last_, 8 * window);
        mean_gap_ += (gap - mean_gap_) / 8;
        last_ = now;
    }

private:
    clock::time_point last_{};
    clock::duration mean_gap_ = 8 * window;
};

}  // namespace brimlet::harness
