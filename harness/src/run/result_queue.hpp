#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "outcome/outcome.hpp"

namespace brimlet::harness {

// The one meeting point of check threads and the run loop: many threads push, the run
// loop pops. Check threads hold it by shared ownership, so a check abandoned by
// fail-fast can still deliver after the run loop has gone.
class ResultQueue {
public:
    // Hands every result to `deliver` on the pushing thread instead of keeping it: a
    // worker process sends its results on at once. Set before the first push.
    void deliver_through(std::function<void(CompletedCheck)> deliver) { deliver_ = std::move(deliver); }

    void push(CompletedCheck completed) {
        if (deliver_) return deliver_(std::move(completed));
        {
            const std::lock_guard lock(mutex_);
            results_.push_back(std::move(completed));
        }
        ready_.notify_one();
    }

    CompletedCheck pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !results_.empty(); });
        return take(lock);
    }

    // Waits for a result until `deadline`; empty when the deadline came first.
    std::optional<CompletedCheck> pop_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return !results_.empty(); })) return std::nullopt;
        return take(lock);
    }

private:
    CompletedCheck take(std::unique_lock<std::mutex>&) {
        CompletedCheck completed = std::move(results_.front());
        results_.pop_front();
        return completed;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CompletedCheck> results_;
    std::function<void(CompletedCheck)> deliver_;
};

}  // namespace brimlet::harness
