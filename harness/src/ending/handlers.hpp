#pragma once

#include <cstddef>
#include <cstdint>

namespace brimlet::harness {

// The handlers that see a check end its process: fatal signals (on a stack of their own),
// std::terminate, exit, quick_exit and _exit. They speak once per process, in the mode it
// was given when they were installed:
//
//   Worker      the last words go to the reporter (ending/last_words.hpp), and the
//               process ends with the status or signal the reporter expects.
//   OneProcess  a check thread hands its ending over to the main thread while a run
//               waits for it (ending/handover_slots.hpp) and parks for good; the main
//               thread's own ending, or one outside a run, writes a last report (the
//               check's output, a line naming it) and ends with 101.
//
// A process that a check forks inherits the handlers and ends as it asks: they speak
// only for the process they were installed in.
enum class EndingMode : std::uint8_t { Worker, OneProcess };

// The size of the stack each thread that may run a check keeps for the handlers, so that
// a check that overflows its own stack can still be named.
inline constexpr std::size_t handler_stack_bytes = 64 * 1024;

// Installs the handlers for this process, once: the first call's mode holds. In a
// worker, `last_words` is where the last words go (POSIX systems: a descriptor).
void install_ending_handlers(EndingMode mode, std::intptr_t last_words = -1);

// A fatal stop of the harness itself in a worker, already reported on standard error:
// tells the reporter, which ends the program for it, and ends the worker.
[[noreturn]] void end_worker_for_stop() noexcept;

// Writes all of `size` bytes to `channel` (POSIX systems: a descriptor, going on after a
// signal; Windows: a handle); false at the first failure. Safe in a handler.
bool write_whole(std::intptr_t channel, const void* data, std::size_t size) noexcept;

}  // namespace brimlet::harness
