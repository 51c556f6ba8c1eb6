#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <brimlet/capture.hpp>
#include "ending/ending_text.hpp"

namespace brimlet::harness {

// The handover of a run in one process (--force-run-in-process), the part that handlers
// touch: a check thread that ends the process cannot close the documents itself, since
// the main thread owns the formatters without a lock and may be using them. So its
// handler records what happened in a slot made beforehand, wakes the main thread and
// parks the thread for good. The main thread (the HandoverLauncher of run/handover.cpp)
// takes the slots in claim order and reports the check. Everything a handler calls here
// allocates nothing and takes no lock.

struct Handover {
    std::atomic<bool> ready{false};  // the other fields are written before it is set
    std::uint64_t tag = 0;
    Ending ending = Ending::Signal;
    Cause cause;
    std::optional<std::int64_t> status;
    const CaptureBuffer* buffer = nullptr;
    std::size_t detail_size = 0;
    char detail[512] = {};
};

// ---- For the handlers ------------------------------------------------------------

// Whether a run waits for handovers now.
bool handover_armed() noexcept;

// On the thread that ends the process, once the handler has found that this thread may
// hand over (it is not the main thread, and works for a check of this run or for none):
// records the ending with the calling thread's check tag and capture buffer and wakes
// the main thread. True when it was recorded: the caller then parks the thread for good.
// False when no run waits (or every slot is taken).
bool record_handover(const EndingFacts& facts) noexcept;

// For the handlers of a stop from outside (SIGINT, SIGTERM, the console's Ctrl-C): the
// run is to end with what it has.
void record_stop_signal(int signal_number) noexcept;

// The names of the selected checks of the run in one process, whose check tags are their
// places plus 1: kept for each run, read by the handlers on any thread without a lock.
void keep_in_process_names(std::vector<std::string_view> names);
// The name of the check with `tag`; nothing for a thread of no check (0), a tag beyond
// the run's, or before a run in one process kept its names (in a worker, say).
const std::string_view* in_process_check_name(std::uint64_t tag) noexcept;
// Whether a thread with `tag` belongs to the run in one process: one of its checks, or a
// thread of no check while such a run has kept its names.
bool in_process_tag_known(std::uint64_t tag) noexcept;

// ---- For the launcher, on the main thread ----------------------------------------

bool in_process_names_kept() noexcept;
void arm_handovers() noexcept;
// Disarms; returns how many slots had been claimed, all told, before.
std::uint64_t disarm_handovers() noexcept;
std::uint64_t handovers_claimed() noexcept;
// Slot `index`, in claim order; ready once its handler has filled it.
const Handover& handover_slot(std::uint64_t index) noexcept;
// The signal of a stop from outside that came since the last look, else 0.
int take_stop_signal() noexcept;

// ---- What each platform gives (its handlers' file) ---------------------------------

namespace handover_platform {

// Makes what wakes the main thread (once per process; never closed, since a thread the
// run abandoned may still wake it while the process ends); false when it cannot.
bool make_wake() noexcept;
// Wakes the main thread; safe in a signal handler. Wakes that come before the wait
// are not lost.
void wake() noexcept;
// Waits for a wake for at most `timeout_ms` (-1: for ever), and takes every wake that
// had come.
void wait_for_wake(int timeout_ms) noexcept;
// The main thread runs the handover's loop from here on.
void note_main_thread() noexcept;
// Arms and disarms the handlers of a stop from outside (record_stop_signal).
void arm_stop_signals() noexcept;
void disarm_stop_signals() noexcept;
void write_to_standard_error(std::string_view text) noexcept;
// Ends the program at once with `status`, without the exit handlers: a thread may be
// parked inside exit, and checks may still run beside the statics they would destroy.
[[noreturn]] void end_now(int status) noexcept;

}  // namespace handover_platform

}  // namespace brimlet::harness
