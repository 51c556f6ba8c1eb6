#include "run/worker_loop.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include "options/concurrency.hpp"
#include "options/environment_settings.hpp"
#include "run/brief_spin.hpp"
#include "run/check_thread.hpp"
#include "run/worker_board.hpp"
#include "run/worker_protocol.hpp"

namespace brimlet::harness {
namespace {

// Commands are read in blocks of this size, every whole command in it handled at once.
constexpr std::size_t command_block = 4096;
// A framing buffer that a very large output made grow is let go after its result.
constexpr std::size_t kept_framing_capacity = 1024 * 1024;

}  // namespace

LaunchContext prepare_worker_program(const RunOptions& options, ThreadCreate create, const Environment& environment) {
    if (!options.no_capture) {
        install_capture_routing();
        set_stop_hook([](const StopEvent& event) {
            if (!event.can_unwind) release_captured_output();
            write_stop_report(event);
        });
    }
    // As the reporting process decided from the same environment: the report file shows
    // every check's time.
    const bool measure_every_check = environment.get(xml_output_file_setting).has_value();
    LaunchContext context{&options, nullptr, read_stack_size(environment), create, measure_every_check};
    context.concurrency = default_concurrency(options.test_threads, environment);
    return context;
}

void run_worker_loop(LaunchContext context, std::span<const CheckDescriptor> registry, WorkerChannels& channels,
                     bool detached) {
    context.handler_stacks = true;
    context.queue = std::make_shared<ResultQueue>();

    // Each check thread sends its own result, under the lock, so that records never
    // interleave on the pipe: framed into one buffer, reused from result to result, and
    // written at once. A thread may wait in that write, with the lock, until the reporter
    // reads; the main thread, which reads the commands the reporter may be waiting to
    // send, never takes the lock before its last command, so they cannot wait on each
    // other.
    std::mutex mutex;
    std::condition_variable all_sent;
    std::uint64_t sent = 0;
    std::string framed;
    // Checks started and not yet sent, and whether the main thread holds checks back for
    // a free place: a check thread that ends after it looked at `running` sees the mark
    // and wakes it, or the main thread sees the place free.
    std::atomic<std::uint64_t> running{0};
    std::atomic<bool> holding{false};
    context.queue->deliver_through([&](CompletedCheck completed) {
        {
            const std::lock_guard lock(mutex);
            frame_completed(completed, framed);
            if (!channels.write_results(framed)) std::_Exit(0);  // the reporter has gone
            if (context.board != nullptr) context.board->release(completed.id + 1);
            if (framed.capacity() > kept_framing_capacity) std::string().swap(framed);
            ++sent;
            all_sent.notify_all();
        }
        running.fetch_sub(1);
        if (holding.load()) channels.wake();
    });
    // A thread that stops after its check's result went out: a record of its own, under
    // the same lock, for the reporter to name the check.
    context.queue->deliver_late_stops_through([&](std::uint64_t id, std::string_view message) {
        const std::lock_guard lock(mutex);
        std::string late;
        frame_late_stop({id, std::string(message)}, late);
        if (!channels.write_results(late)) std::_Exit(0);
    });
    std::uint64_t launched = 0;

    ThreadSettings settings = thread_settings(context);
    settings.detached = detached;
    CheckThreads threads(settings, &run_launched_check);
    const std::uint64_t places = channels.can_wake() ? context.concurrency : 0;
    struct Held {
        std::uint64_t id;
        SelectedCheck check;
    };
    std::deque<Held> held_back;
    const auto start = [&](std::uint64_t id, const SelectedCheck& check) {
        ++launched;
        running.fetch_add(1);
        try {
            // The threads whose checks have ended give their stacks back first.
            threads.join_finished();
            launch_check(context, threads, id, check);
        } catch (const FatalStop&) {
            channels.end_for_stop();
        }
    };
    const auto start_held = [&] {
        for (;;) {
            while (!held_back.empty() && running.load() < places) {
                const Held next = held_back.front();
                held_back.pop_front();
                start(next.id, next.check);
            }
            if (held_back.empty()) {
                holding.store(false);
                return;
            }
            holding.store(true);
            // A check that ended before the mark was set woke nobody: look once more.
            if (running.load() >= places) return;
        }
    };
    char block[command_block];
    std::size_t held = 0;  // bytes of a command not yet whole, at the block's start
    bool reading = true;
    BriefSpin spin;
    while (reading) {
        start_held();
        if (!held_back.empty() && !channels.wait_for_commands_or_wake()) continue;
        (void)spin.look([&] { return channels.commands_waiting(); });
        const std::size_t count = channels.read_commands(block + held, sizeof block - held);
        if (count == 0) break;
        spin.saw_event();
        held += count;
        std::size_t at = 0;
        for (; reading && held - at >= sizeof(Command); at += sizeof(Command)) {
            Command command{};
            std::memcpy(&command, block + at, sizeof command);
            if (command.index >= registry.size()) {
                reading = false;
                break;
            }
            // The reporter sends only checks to run.
            const SelectedCheck check{&registry[command.index], static_cast<NameFill>(command.fill), true};
            if (places == 0 || (held_back.empty() && running.load() < places)) {
                start(command.id, check);
            } else {
                held_back.push_back({command.id, check});
            }
        }
        held -= at;
        std::memmove(block, block + at, held);
    }
    // The checks sent ahead still go, each as a place frees.
    while (!held_back.empty()) {
        start_held();
        if (!held_back.empty()) channels.wait_for_wake();
    }
    // No more checks: send what is still running, then go without running the static
    // destructors under threads that may still print.
    std::unique_lock lock(mutex);
    all_sent.wait(lock, [&] { return sent == launched; });
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace brimlet::harness
