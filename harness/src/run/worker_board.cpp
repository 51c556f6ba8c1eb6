/*
 * Slots in shared memory are taken, read and freed here with atomics alone, without a lock. A slot
 * belongs to a check while its tag word holds that check's nonzero tag: claim swaps the tag in for
 * 0, release swaps 0 back, and output_of searches by it. The size word may exceed the room in a
 * slot, so readers compare it with the capacity before they copy.
 */
#include "run/worker_board.hpp"

#include <algorithm>

namespace brimlet::harness {

// Lock-free atomics of this size work across processes sharing the memory.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::size_t WorkerBoard::bytes_for(std::size_t slots) noexcept { return slots * (sizeof(Slot) + slot_bytes); }
std::size_t WorkerBoard::slots_in(std::size_t bytes) noexcept { return bytes / (sizeof(Slot) + slot_bytes); }

// The slots' words first, then their bytes: clearing the board touches only the words.
WorkerBoard::WorkerBoard(void* memory, std::size_t slots) noexcept
    : slots_(static_cast<Slot*>(memory)),
      bytes_(static_cast<char*>(memory) + slots * sizeof(Slot)),
      count_(slots) {}

std::optional<CaptureMirror> WorkerBoard::claim(std::uint64_t tag) noexcept {
    // Successive claims start one slot further on: with 4 slots, a cursor of 6 looks at 2, 3, 0,
    // 1.
    const std::size_t start = cursor_.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t look = 0; look < count_; ++look) {
        const std::size_t at = (start + look) % count_;
        std::uint64_t free = 0;
        // The plain load skips taken slots cheaply; the swap decides between threads that both saw
        // 0.
        if (slots_[at].tag.load(std::memory_order_relaxed) != 0 ||
            !slots_[at].tag.compare_exchange_strong(free, tag, std::memory_order_acq_rel)) {
            continue;
        }
        // Needed because release leaves the last check's size behind.
        slots_[at].size.store(0, std::memory_order_release);
        return CaptureMirror{bytes_ + at * slot_bytes, slot_bytes, &slots_[at].size, &slots_[at].tag, tag};
    }
    return std::nullopt;
}

std::string WorkerBoard::gather(const CaptureMirror& mirror, std::string own) const {
    const std::uint64_t size = mirror.size->load(std::memory_order_acquire);
    // A size above the capacity means the slot lacks the tail, so `own` is kept.
    if (size <= mirror.capacity && size > own.size()) own.assign(mirror.bytes, size);
    return own;
}

void WorkerBoard::release(std::uint64_t tag) noexcept {
    for (std::size_t at = 0; at < count_; ++at) {
        // Set anew for each slot, since a failed swap overwrites it.
        std::uint64_t expected = tag;
        if (slots_[at].tag.load(std::memory_order_relaxed) == tag &&
            slots_[at].tag.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
            return;
        }
    }
}

std::optional<std::string> WorkerBoard::output_of(std::uint64_t tag) const {
    for (std::size_t at = 0; at < count_; ++at) {
        if (slots_[at].tag.load(std::memory_order_acquire) != tag) continue;
        const std::uint64_t size = slots_[at].size.load(std::memory_order_acquire);
        // With 300 KiB printed, 262144 bytes are copied and the note reports 45056 more.
        std::string output(bytes_ + at * slot_bytes, std::min(size, slot_bytes));
        if (size > slot_bytes) {
            output += "\n[" + std::to_string(size - slot_bytes) + " more bytes of output were lost with the worker]\n";
        }
        return output;
    }
    return std::nullopt;
}

void WorkerBoard::clear() noexcept {
    for (std::size_t at = 0; at < count_; ++at) {
        slots_[at].tag.store(0, std::memory_order_relaxed);
        slots_[at].size.store(0, std::memory_order_relaxed);
    }
}

}  // namespace brimlet::harness
