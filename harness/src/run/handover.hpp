#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <brimlet/capture.hpp>
#include "run/check_launcher.hpp"
#include "run/launch.hpp"
#include "run/worker_protocol.hpp"

namespace brimlet::harness {

// --force-run-in-process, while a run waits for its plain checks: the handover. A check
// thread that ends the process cannot close the documents itself, since the main thread
// owns the formatters without a lock and may be using them. So its handler records what
// happened in a slot made beforehand, wakes the main thread and parks the thread for
// good (it never returns into the code that ended the process, nor runs the exit
// handlers on). The main thread reports the check failed through the usual formatter
// calls, finishes the run and ends the program itself. The main thread's own ending, or
// one outside the run, keeps the platform's direct last report.
//
// The slots, the launcher that takes them and the end of such a run are the same on
// every platform; the handlers, the wake-up and the process's end are the platform's
// (worker_posix.cpp, worker_windows.cpp).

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

// Whether a run waits for handovers now.
bool handover_armed() noexcept;

// For a handler, on the thread that ends the process, once the platform has found that
// this thread may hand over (it is not the main thread, and works for a check of this
// run or for none): records the ending with the calling thread's check tag and capture
// buffer and wakes the main thread. True when it was recorded: the caller then parks the
// thread for good. False when no run waits (or every slot is taken).
bool record_handover(const EndingFacts& facts) noexcept;

// For the platform's handlers of a stop from outside (SIGINT, SIGTERM, the console's
// Ctrl-C): the run is to end with what it has.
void record_stop_signal(int signal_number) noexcept;

// The selected checks of the run in one process, whose check tags are their places in
// the selection plus 1: kept by start_in_process_last_report for each run, for the
// handlers (which read them on any thread, without a lock) and the handover's messages.
void keep_in_process_names(std::span<const SelectedCheck> checks);
// The name of the check with `tag`; nothing for a thread of no check (0), a tag beyond
// the run's, or before a run in one process kept its names (in a worker, say).
const std::string_view* in_process_check_name(std::uint64_t tag) noexcept;
// Whether a thread with `tag` belongs to the run in one process: one of its checks, or a
// thread of no check while such a run has kept its names.
bool in_process_tag_known(std::uint64_t tag) noexcept;

// start_in_process_launcher and finish_in_process_run (worker.hpp) are the handover's:
// the launcher takes the handovers, and the end takes those that came after it had
// gone and, when a thread is parked or the run was stopped with checks still running,
// ends the program at once with 101 through the platform.

// ---- What each platform gives the handover ---------------------------------------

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
