#include "run/handover.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "run/brief_spin.hpp"
#include "run/check_thread.hpp"
#include "run/result_queue.hpp"
#include "run/worker.hpp"
#include "run/worker_runs.hpp"

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// What the main thread keeps of the handover between the launcher and the run's end, in
// one place (only the main thread touches it).
struct MainThreadHandover {
    // Set once a check's thread is parked for good or the run was stopped with checks
    // still running: the program then ends at once after the documents.
    bool must_end = false;
    bool launcher_made = false;
    // The slots the main thread has read, in claim order: the slots are the process's,
    // so this counts across runs.
    std::uint64_t taken = 0;
};
MainThreadHandover main_handover;

// The failure message of the check whose thread handed `slot` over.
std::string handover_text(const Handover& slot) {
    return ending_text({slot.ending, slot.cause, slot.status, std::string_view(slot.detail, slot.detail_size)});
}

// The parked thread's output. Other threads of its check may still append to the buffer
// under its lock, so the copy is taken under it; a lock that stays taken is held by the
// parked thread itself, and nobody else can write then.
std::string output_of(const CaptureBuffer* buffer) {
    if (buffer == nullptr) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::optional<std::string> contents = buffer->contents_if_free()) return std::move(*contents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string(buffer->unguarded_contents());
}

// A handover of a check the run no longer waits for (a thread it started ended the
// process after its result, or it was abandoned): no report entry to give it, so it is
// named on standard error, and the run fails.
void note_late_handover(const Handover& slot) {
    main_handover.must_end = true;
    if (const std::string_view* name = in_process_check_name(slot.tag)) {
        handover_platform::write_to_standard_error(late_ending_note(*name, handover_text(slot)));
        return;
    }
    handover_platform::write_to_standard_error("error: a thread of no check ended the process: " + handover_text(slot) +
                                               "\n");
}

// How long the wait may be for `deadline`: -1 (for ever) without one, and nothing once
// it has come.
std::optional<int> wait_timeout(std::optional<steady::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// Runs each check on a thread of this process, as ThreadLauncher does, and takes the
// handovers of threads that end the process and the stops from outside. It waits on the
// platform's wake-up, which every result delivery sets too, rather than on the queue's
// condition variable, which a signal handler cannot notify. After a check ended the
// process no further check starts: its thread stays parked with whatever it held (locks,
// half-made data, a heap it may have broken), so later results would not be trusted;
// the checks already running are awaited and reported as usual.
class HandoverLauncher final : public CheckLauncher {
public:
    HandoverLauncher(LaunchContext context, std::size_t check_count)
        : context_(std::move(context)),
          threads_(thread_settings(context_), &run_launched_check),
          check_count_(check_count),
          mailbox_(std::make_shared<Mailbox>()) {
        if (context_.marks == nullptr) context_.marks = &own_marks_;
        // A delivery wakes the main thread only when it sleeps, so a busy run pays no
        // system call per check for it.
        context_.queue->deliver_through([mailbox = mailbox_](CompletedCheck completed) {
            bool wake = false;
            {
                const std::lock_guard lock(mailbox->mutex);
                mailbox->results.push_back(std::move(completed));
                wake = std::exchange(mailbox->waiting, false);
            }
            if (wake) handover_platform::wake();
        });
        handover_platform::note_main_thread();
        arm_handovers();
        handover_platform::arm_stop_signals();
    }

    // The handovers stay armed until finish_in_process_run, so that a thread left
    // running that ends the process later still parks instead of writing over the end
    // of the report.
    ~HandoverLauncher() override {
        handover_platform::disarm_stop_signals();
        if (untagged_ != nullptr) note_late_handover(*untagged_);  // the run left before it was pinned
        if (culprit_ && launched_ < check_count_) {
            handover_platform::write_to_standard_error("error: the check `" + std::string(culprit_->descriptor->name) +
                                                       "` ended the process; the remaining checks were not run\n");
        }
    }

    void launch(std::uint64_t id, const SelectedCheck& check) override {
        ++launched_;
        launch_check(context_, threads_, id, check);
        running_.emplace(id, Running{&check, steady::now()});
    }

    std::optional<CompletedCheck> next(std::optional<steady::time_point> deadline) override {
        for (;;) {
            take_handovers();
            take_results();
            take_stop();
            settle_untagged();
            if (!ready_.empty()) {
                CompletedCheck completed = std::move(ready_.front());
                ready_.pop_front();
                return completed;
            }
            const std::optional<int> timeout = wait_timeout(deadline);
            if (!timeout) return std::nullopt;
            const auto results_wait = [&] {
                const std::lock_guard lock(mailbox_->mutex);
                return !mailbox_->results.empty();
            };
            if (spin_.look(results_wait)) continue;
            {
                // Results that came after the look are taken first; later ones wake the wait.
                const std::lock_guard lock(mailbox_->mutex);
                if (!mailbox_->results.empty()) continue;
                mailbox_->waiting = true;
            }
            handover_platform::wait_for_wake(*timeout);
            const std::lock_guard lock(mailbox_->mutex);
            mailbox_->waiting = false;
        }
    }

    bool stopped() const override { return stopped_; }

private:
    // Results are swapped out of it into arrived_ and back, so that both vectors keep
    // their room and no result allocates once they have grown.
    struct Mailbox {
        std::mutex mutex;
        std::vector<CompletedCheck> results;
        bool waiting = false;  // the main thread sleeps in the wait
    };
    struct Running {
        const SelectedCheck* check;  // the run loop's, kept for the run
        steady::time_point started;
    };

    void take_handovers() {
        const std::uint64_t claimed = handovers_claimed();
        std::uint64_t& taken = main_handover.taken;
        while (taken < claimed && handover_slot(taken).ready.load(std::memory_order_acquire)) {
            settle(handover_slot(taken++));
        }
    }

    void settle(const Handover& slot) {
        stopped_ = true;
        if (slot.tag == 0) {
            // Not known yet whose it was: the checks it does not belong to still finish.
            if (untagged_ == nullptr) untagged_ = &slot;
            main_handover.must_end = true;
            return;
        }
        const auto found = running_.find(slot.tag - 1);
        if (found == running_.end()) return note_late_handover(slot);
        main_handover.must_end = true;
        // The console report stays as the stop left it; the documents are closed.
        if (slot.ending == Ending::Uncatchable) context_.marks->uncatchable_stop = true;
        if (!culprit_ && slot.ending != Ending::Uncatchable) culprit_ = found->second.check;
        ready_.push_back(failed(found, handover_text(slot), output_of(slot.buffer)));
    }

    // The check's own thread (or one it started) is parked: it is never joined, and a
    // result it may still deliver is dropped.
    CompletedCheck failed(std::pmr::map<std::uint64_t, Running>::iterator found, const std::string& message,
                          std::string output) {
        const std::uint64_t id = found->first;
        Running& running = found->second;
        const auto elapsed = std::chrono::duration_cast<Nanos>(steady::now() - running.started);
        const bool timed = context_.options->time_limits.has_value() || context_.measure_every_check;
        CompletedCheck completed{id,
                                 *running.check,
                                 FailedWithMessage{message},
                                 context_.options->time_limits ? std::optional(elapsed) : std::nullopt,
                                 std::move(output),
                                 timed ? std::optional(elapsed) : std::nullopt};
        // Its thread is left out of every join: the threads' owner lets it be at the end.
        settled_.insert(id);
        running_.erase(found);
        return completed;
    }

    // A thread of no check ended the process: once every other running check has
    // delivered, the one left is the check that waits on it (it started that thread),
    // as in a serial run at once. With none left it was nobody's.
    void settle_untagged() {
        if (untagged_ == nullptr || running_.size() > 1) return;
        const Handover& slot = *std::exchange(untagged_, nullptr);
        if (running_.empty()) return note_late_handover(slot);
        if (slot.ending == Ending::Uncatchable) context_.marks->uncatchable_stop = true;
        if (!culprit_ && slot.ending != Ending::Uncatchable) culprit_ = running_.begin()->second.check;
        ready_.push_back(failed(running_.begin(), handover_text(slot), {}));
    }

    void take_results() {
        std::vector<CompletedCheck>& arrived = arrived_;
        arrived.clear();
        {
            const std::lock_guard lock(mailbox_->mutex);
            arrived.swap(mailbox_->results);
        }
        if (!arrived.empty()) spin_.saw_event();
        for (CompletedCheck& completed : arrived) {
            if (settled_.contains(completed.id)) continue;
            if (const auto found = running_.find(completed.id); found != running_.end()) {
                threads_.join(completed.id);
                running_.erase(found);
            }
            ready_.push_back(std::move(completed));
        }
    }

    void take_stop() {
        const int signal_number = take_stop_signal();
        if (signal_number == 0) return;
        const std::string message = stopped_run_text(signal_number);
        while (!running_.empty()) ready_.push_back(failed(running_.begin(), message, {}));
        stopped_ = true;
        context_.marks->interrupted = true;
        // The checks that were running run on, with the statics they use.
        main_handover.must_end = true;
    }

    LaunchContext context_;
    RunMarks own_marks_;  // for a launcher made without the run's
    CheckThreads threads_;
    std::size_t check_count_;
    std::size_t launched_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    std::vector<CompletedCheck> arrived_;
    // Nodes and blocks come from the pool and go back to it: nothing is allocated per
    // check once as many checks as run at once have passed through.
    std::pmr::unsynchronized_pool_resource pool_;
    std::pmr::map<std::uint64_t, Running> running_{&pool_};  // launched, result not yet taken
    std::pmr::set<std::uint64_t> settled_{&pool_};           // reported without their own result
    std::pmr::deque<CompletedCheck> ready_{&pool_};
    const SelectedCheck* culprit_ = nullptr;
    const Handover* untagged_ = nullptr;
    bool stopped_ = false;
    BriefSpin spin_;
};

}  // namespace

std::unique_ptr<CheckLauncher> start_in_process_launcher(const LaunchContext& context,
                                                         std::span<const SelectedCheck> checks) {
    // No handlers to hand over without the names of a run in one process.
    if (!in_process_names_kept() || !handover_platform::make_wake()) return nullptr;
    main_handover.launcher_made = true;
    return std::make_unique<HandoverLauncher>(context, checks.size());
}

void finish_in_process_run() {
    if (!main_handover.launcher_made) return;
    const std::uint64_t claimed = disarm_handovers();
    // A claim is filled within a few instructions of being made.
    for (; main_handover.taken < claimed; ++main_handover.taken) {
        while (!handover_slot(main_handover.taken).ready.load(std::memory_order_acquire)) std::this_thread::yield();
        note_late_handover(handover_slot(main_handover.taken));
    }
    if (!main_handover.must_end) return;
    // What C stdio still buffers (a check's printf with capture off) is flushed, but on a
    // thread of its own: a thread parked in a handler may hold a stream's lock.
    const auto flushed = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([flushed] {
            std::fflush(nullptr);
            flushed->store(true);
        }).detach();
        for (int waited = 0; waited < 500 && !flushed->load(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::system_error&) {
        // No thread for it: the buffers stay unwritten rather than the program hung.
    }
    handover_platform::end_now(101);
}

}  // namespace brimlet::harness
