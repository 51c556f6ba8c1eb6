#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <brimlet/check.hpp>
#include "io/environment.hpp"
#include "options/run_options.hpp"
#include "run/launch.hpp"

namespace brimlet::harness {

// The worker's ends of its pipes, as its platform reads and writes them.
class WorkerChannels {
public:
    virtual ~WorkerChannels() = default;
    // Reads what has come of the commands, up to `size` bytes; 0 once the reporter has
    // closed them (or the read failed).
    virtual std::size_t read_commands(char* into, std::size_t size) noexcept = 0;
    // Whether a read of the commands would not wait now.
    virtual bool commands_waiting() noexcept = 0;
    // Writes all of `bytes` to the results; false once the reporter has gone.
    virtual bool write_results(std::string_view bytes) noexcept = 0;
    // A fatal stop of the harness itself (a thread refused), reported on standard error
    // already: tells the reporter, which ends the program for it, and ends the worker.
    [[noreturn]] virtual void end_for_stop() noexcept = 0;
    // Where the platform can wake the main thread from its wait for commands: a check
    // thread wakes it once its result is out while checks wait for a free place. Waits
    // until commands come or a wake does (taken then); true when commands can be read.
    // Without it, the worker starts every check as its command comes.
    virtual bool can_wake() const noexcept { return false; }
    virtual void wake() noexcept {}
    virtual bool wait_for_commands_or_wake() noexcept { return true; }
    virtual void wait_for_wake() noexcept {}
};

// For a worker started as a new program, which inherits nothing of the reporter: the
// capture routing and the stop hook of a capturing run, and the launch settings that the
// reporter made from the same options and environment.
LaunchContext prepare_worker_program(const RunOptions& options, ThreadCreate create, const Environment& environment);

// The worker's loop, once its platform has installed the handlers that write the last
// words: reads the commands, runs each check with launch_check on a thread of its own,
// and has each check thread send its result as a framed record. Where the platform can
// wake it, at most context.concurrency checks run at once and the commands the reporter
// sent ahead wait their turn: the next check starts as soon as one ends, without a word
// from the reporter. Ends the process once
// the reporter has no more commands and every result is out. With `detached`, check
// threads detach themselves (see ThreadSettings).
[[noreturn]] void run_worker_loop(LaunchContext context, std::span<const CheckDescriptor> registry,
                                  WorkerChannels& channels, bool detached);

}  // namespace brimlet::harness
