#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <brimlet/capture.hpp>

namespace brimlet::harness {

// What a worker and its reporter share in memory (a mapping the reporter makes before it
// starts the worker): a slot per check that runs in the worker at once, holding the
// check's tag and a copy of what it has printed so far. A worker killed before it could
// say anything (SIGKILL, _exit, a signal no handler catches) leaves the slots as they
// were, so the reporter still knows what its checks had printed; a process a check forks
// writes into its check's slot too. The board is a view over that memory; making and
// sharing the memory is the platform's.
class WorkerBoard {
public:
    static constexpr std::uint64_t slot_bytes = 256 * 1024;

    // The memory the board needs for `slots` slots; what it lays out in `memory`, which
    // must be that large, zeroed (as a new mapping is) and suitably aligned.
    static std::size_t bytes_for(std::size_t slots) noexcept;
    // How many slots `bytes` of memory hold: for a worker that is handed the memory.
    static std::size_t slots_in(std::size_t bytes) noexcept;
    WorkerBoard(void* memory, std::size_t slots) noexcept;

    // For the check thread of check `tag` (its id plus 1): a free slot, emptied, now the
    // check's, as the mirror of its capture buffer; nothing when every slot is taken.
    std::optional<CaptureMirror> claim(std::uint64_t tag) noexcept;
    // The output the slot of `mirror` holds, when it holds all of it (forked processes'
    // output included) and more than `own` (what the check's buffer took); else `own`.
    std::string gather(const CaptureMirror& mirror, std::string own) const;
    // Frees the slot of check `tag` once its result has left: until then, a worker that
    // dies still leaves the check's output to the reporter.
    void release(std::uint64_t tag) noexcept;

    // For the reporter, once the worker has died: what the slot of check `tag` held, with
    // a note when it had no room for all of it; nothing when no slot was that check's.
    std::optional<std::string> output_of(std::uint64_t tag) const;
    // For the reporter, before the next worker starts: every slot free again.
    void clear() noexcept;

private:
    struct Slot {
        std::atomic<std::uint64_t> tag;  // the check's tag while it holds the slot, else 0
        std::atomic<std::uint64_t> size;
    };
    Slot* slots_;
    char* bytes_;
    std::size_t count_;
    std::atomic<std::size_t> cursor_{0};  // where the next claim starts looking (worker side)
};

}  // namespace brimlet::harness
