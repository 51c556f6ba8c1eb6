/*
 * Keeps the first message from a stopped thread while a check's tally is open, and hands those
 * arriving after close to the late-stop receiver, if there is one. Threads reach the tally through
 * a per-thread slot.
 */
#include <brimlet/expectation_tally.hpp>

#include <utility>

#include "thread_inheritance.hpp"
#include "thread_slot.hpp"

namespace brimlet {
namespace {

thread_local constinit detail::ThreadSlot<ExpectationTally> thread_tally;

}  // namespace

void ExpectationTally::open(std::uint64_t tag, std::string_view check_name, std::shared_ptr<LateThreadStops> late) {
    failed.store(0);
    const std::lock_guard lock(mutex_);
    first_stop_.reset();
    closed_ = false;
    tag_ = tag;
    check_name_ = check_name;
    late_ = std::move(late);
}

// False means nobody took the message; settle_thread_stop then releases the captured output and
// aborts.
bool ExpectationTally::thread_stopped(std::string_view message) {
    std::shared_ptr<LateThreadStops> late;
    std::uint64_t tag = 0;
    std::string_view check_name;
    {
        const std::lock_guard lock(mutex_);
        if (!closed_) {
            // Further stops before close are dropped but still count as handled.
            if (!first_stop_) first_stop_.emplace(message);
            return true;
        }
        // Copied under the lock because open may replace them meanwhile; the shared pointer also
        // keeps the receiver alive during the call.
        late = late_;
        tag = tag_;
        check_name = check_name_;
    }
    // Outside the lock: telling may write to a pipe and wait for its reader.
    if (!late) return false;
    late->thread_stopped_late(tag, check_name, message);
    return true;
}

std::optional<std::string> ExpectationTally::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    // Empties the slot, so a repeated close returns nothing.
    return std::exchange(first_stop_, std::nullopt);
}

ExpectationCounter expectation_tally() noexcept { return thread_tally.get(); }

ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept {
    return thread_tally.exchange(std::move(tally));
}

bool detail::has_expectation_tally() noexcept { return thread_tally.raw() != nullptr; }

}  // namespace brimlet
