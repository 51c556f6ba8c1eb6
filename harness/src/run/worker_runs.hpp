#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory_resource>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/check.hpp>
#include "run/check_launcher.hpp"
#include "run/launch.hpp"
#include "run/worker_protocol.hpp"

namespace brimlet::harness {

// The reporter's bookkeeping of the checks it runs in worker processes, the same on
// every platform: which checks are in flight, which wait to be sent, which are suspects
// of a death no handler could name, and which results are ready for the run loop. The
// platform's launcher derives from it and adds the process calls: starting a worker,
// sending the commands gathered here, waiting on the pipes, the process's death and the
// run loop's deadline, and handing what it read to take_results and take_words.
class WorkerRuns : public CheckLauncher {
public:
    WorkerRuns(const LaunchContext& context, std::span<const CheckDescriptor> registry);

    void launch(std::uint64_t id, const SelectedCheck& check) override;
    bool stopped() const override { return stopped_; }

protected:
    // Whether a worker is running now, and starting one (false when it cannot be made).
    virtual bool worker_running() const = 0;
    virtual bool start_worker() = 0;
    // Writes a line of the harness's own on standard error, whole.
    virtual void write_to_standard_error(std::string_view text) = 0;

    // Gathers the waiting checks' commands into the outbox; while suspects are about, one
    // at a time. Starts a worker when there is none.
    void pump();
    // The commands of one burst of launches, to be sent in one write before the next wait.
    std::string& outbox() { return outbox_; }

    bool has_ready() const { return !ready_.empty(); }
    CompletedCheck take_ready();
    bool has_in_flight() const { return !in_flight_.empty(); }

    // Bytes read from the results pipe: each whole record becomes a ready result, but a
    // late thread stop names its check on standard error (late_ending_note).
    void take_results(std::string_view bytes);
    // Bytes read from the last words' pipe.
    void take_words(std::string_view bytes);
    // The worker has gone (its pipes are closed, its end known): a partial record and the
    // unsent commands go with it, and the last words are handed out.
    LastWords worker_gone();
    // Settles the death of the worker after worker_gone: the culprit (by the words' tag,
    // or the one check that was running) is reported failed with what happened and its
    // output; the other checks it ran go again, first, in their launch order, one at a
    // time when no culprit is known. A thread of a check already reported that ended the
    // worker blames none of them: its check is named on standard error. A fatal stop of
    // the worker outside every check is a FatalStop here.
    void settle_death(const LastWords& words, const ProcessEnd& end);
    // The run was stopped from outside by `signal` ("signal 15 (SIGTERM)"): every check
    // in flight is reported failed, and nothing more is sent.
    void stop_all(const std::string& signal);

private:
    struct InFlight {
        SelectedCheck check;
        std::uint64_t index;
        std::chrono::steady_clock::time_point started;
        bool sent;
    };

    // The run selects from the registry the worker was given, and a selected check
    // refers to its entry there: the entry's position is the index the worker looks up.
    std::uint64_t index_of(const CheckDescriptor& descriptor) const {
        return static_cast<std::uint64_t>(&descriptor - registry_.data());
    }
    std::size_t sent_count() const;
    void finish(const InFlight& flight, std::uint64_t id, const std::string& message, std::string output);
    void fail_waiting(const std::string& message);

    LaunchContext context_;
    std::span<const CheckDescriptor> registry_;
    std::string inbox_, words_inbox_, outbox_;
    // The containers below take their nodes and blocks from this pool, which keeps what
    // they give back for the next checks: nothing is allocated per check once as many
    // checks as run at once have passed through.
    std::pmr::unsynchronized_pool_resource pool_;
    std::pmr::map<std::uint64_t, InFlight> in_flight_{&pool_};  // launched and not yet finished
    std::pmr::deque<std::uint64_t> waiting_{&pool_};            // launched, not yet sent to a worker
    std::pmr::set<std::uint64_t> suspects_{&pool_};
    std::pmr::deque<CompletedCheck> ready_{&pool_};
    std::vector<const CheckDescriptor*> launched_;  // by id, for a thread that outlives its check
    bool stopped_ = false;
};

// For the platform's launchers: a check of this run ended its worker (or, in one
// process, its thread) by a stop that cannot be caught; the run was stopped by SIGINT or
// SIGTERM. What run_saw_uncatchable_stop and run_was_interrupted then tell.
void note_uncatchable_stop() noexcept;
void note_interrupted_run() noexcept;

// A thread of a check the run has already reported ended the process, or ended by a
// fatal stop: no report entry is left to give it, so it is named on standard error (the
// line returned), and the run fails (run_saw_late_ending).
std::string late_ending_note(std::string_view check_name, const std::string& ending);

}  // namespace brimlet::harness
