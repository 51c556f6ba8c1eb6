#pragma once

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <brimlet/expectation_tally.hpp>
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

    // Where the tally of a check sends a fatal stop that escaped a thread of the check
    // after the check had ended: a worker process hands it, with the check's id, to
    // `deliver` on the stopping thread, which sends it on to the reporter. Without it
    // (empty late_stops) the launch has such stops named on standard error at once. Set
    // before the first push.
    void deliver_late_stops_through(std::function<void(std::uint64_t id, std::string_view message)> deliver) {
        late_stops_ = std::make_shared<LateStopsThrough>(std::move(deliver));
    }
    const std::shared_ptr<LateThreadStops>& late_stops() const noexcept { return late_stops_; }

    void push(CompletedCheck completed) {
        if (deliver_) return deliver_(std::move(completed));
        {
            const std::lock_guard lock(mutex_);
            put(std::move(completed));
        }
        ready_.notify_one();
    }

    CompletedCheck pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return count_ != 0; });
        return take(lock);
    }

    // Waits for a result until `deadline`; empty when the deadline came first.
    std::optional<CompletedCheck> pop_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return count_ != 0; })) return std::nullopt;
        return take(lock);
    }

private:
    class LateStopsThrough final : public LateThreadStops {
    public:
        explicit LateStopsThrough(std::function<void(std::uint64_t, std::string_view)> deliver)
            : deliver_(std::move(deliver)) {}
        // The tag is the check's id plus 1 (CheckTagScope).
        void thread_stopped_late(std::uint64_t tag, std::string_view, std::string_view message) override {
            deliver_(tag - 1, message);
        }

    private:
        std::function<void(std::uint64_t, std::string_view)> deliver_;
    };

    // Results wait in a ring that grows when full and never shrinks: a result is moved in
    // and out, and after the first few nothing is allocated per result.
    void put(CompletedCheck&& completed) {
        if (count_ == ring_.size()) {
            std::vector<CompletedCheck> larger(std::max<std::size_t>(8, ring_.size() * 2));
            for (std::size_t i = 0; i < count_; ++i) larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
            ring_ = std::move(larger);
            head_ = 0;
        }
        ring_[(head_ + count_) % ring_.size()] = std::move(completed);
        ++count_;
    }

    CompletedCheck take(std::unique_lock<std::mutex>&) {
        CompletedCheck completed = std::move(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        --count_;
        return completed;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<CompletedCheck> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::function<void(CompletedCheck)> deliver_;
    std::shared_ptr<LateThreadStops> late_stops_;
};

}  // namespace brimlet::harness
