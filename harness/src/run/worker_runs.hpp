#pragma once

#include <chrono>
#include <cstdint>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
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

    void plan(std::span<const SelectedCheck> checks, std::uint64_t concurrency) override;
    void launch(std::uint64_t id, const SelectedCheck& check) override;
    bool stopped() const override { return stopped_; }

protected:
    // Whether a worker is running now, and starting one (false when it cannot be made).
    virtual bool worker_running() const = 0;
    virtual bool start_worker() = 0;
    // Writes a line of the harness's own on standard error, whole.
    virtual void write_to_standard_error(std::string_view text) = 0;
    // How many checks may have been sent without their results having come: where the
    // platform writes commands with a write that may wait, as many as its commands pipe
    // holds, so that the write never waits on a worker that waits to send a result.
    virtual std::size_t most_commands_unfinished() const { return SIZE_MAX; }
    // What check `id` had printed when the worker died, where the platform shares a
    // board with its workers (worker_board.hpp); read before the next worker starts.
    virtual std::optional<std::string> output_left(std::uint64_t) const { return std::nullopt; }
    // Whether the platform's worker holds back the checks sent ahead of their launch
    // until a place frees (WorkerChannels::can_wake), so that they may be sent.
    virtual bool sends_ahead() const { return false; }

    // Gathers the waiting checks' commands into the outbox; while suspects are about, one
    // at a time. Starts a worker when there is none.
    void pump();
    // The commands of one burst of launches, to be sent in one write before the next wait.
    std::string& outbox() { return outbox_; }

    bool has_ready() const { return !ready_.empty(); }
    CompletedCheck take_ready();
    bool has_in_flight() const { return !in_flight_.empty(); }
    RunMarks& marks() { return *context_.marks; }

    // Bytes read from the results pipe: each whole record becomes a ready result, but a
    // late thread stop names its check on standard error (late_ending_note).
    void take_results(std::string_view bytes);
    // Bytes read from the last words' pipe.
    void take_words(std::string_view bytes);
    // The worker has gone (its pipes are closed, its end known): a partial record and the
    // unsent commands go with it, and the last words are handed out.
    LastWords worker_gone();
    // Settles the death of the worker after worker_gone. The culprit named by the words'
    // tag is reported failed with what happened and its output; the other checks it ran
    // go again, first, in their launch order. A death that no handler spoke for blames
    // nobody at once: the checks it ran become suspects and go again one at a time, and
    // a suspect that ends a worker alone is the culprit; when every suspect has run to
    // its end alone, the death is named on standard error as no check's, and the run
    // fails. So is a death while no check ran. A thread of a check already reported
    // that ended the worker blames none of those running: its check is named on
    // standard error. A fatal stop of the worker outside every check is a FatalStop here.
    void settle_death(const LastWords& words, const ProcessEnd& end);
    // The run was stopped from outside by `signal_number` (SIGTERM, say): every check
    // in flight is reported failed, and nothing more is sent.
    void stop_all(int signal_number);

private:
    struct InFlight {
        SelectedCheck check;
        std::uint64_t index;
        std::chrono::steady_clock::time_point started;
        bool sent;
        bool launched = true;  // false while sent ahead of the run loop's launch
    };

    // The run selects from the registry the worker was given, and a selected check
    // refers to its entry there: the entry's position is the index the worker looks up.
    std::uint64_t index_of(const CheckDescriptor& descriptor) const {
        return static_cast<std::uint64_t>(&descriptor - registry_.data());
    }
    void finish(const InFlight& flight, std::uint64_t id, const std::string& message, std::string output);
    std::string_view name_of(std::uint64_t id) const;
    // A result for the run loop, or held until its check is launched.
    void hand_out(CompletedCheck completed, bool launched);
    void send(std::uint64_t id, InFlight& flight);
    void send_ahead();
    void fail_waiting(const std::string& message);
    // Names the open death on standard error once its last suspect has run alone.
    void settle_unattributed();

    // A death no handler spoke for, whose suspects have not all run alone yet.
    struct OpenDeath {
        std::string cause;               // "signal 9 (SIGKILL)", "exit status 0"
        std::vector<std::uint64_t> ids;  // the checks it ran, in launch order
        bool all_passed = true;          // so far, of those that ran alone
    };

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
    std::optional<OpenDeath> open_death_;
    RunMarks own_marks_;  // for a launcher made without the run's
    std::size_t sent_ = 0;  // checks sent to the worker whose result has not come
    // The run loop's checks, to be sent ahead of their launch: the next of them not yet
    // sent or launched, how many are sent and not launched, and at most how many may be.
    std::span<const SelectedCheck> plan_;
    std::size_t next_planned_ = 0;
    std::size_t ahead_ = 0;
    std::uint64_t most_ahead_ = 0;
    std::pmr::map<std::uint64_t, CompletedCheck> held_{&pool_};  // results of checks sent ahead
    bool stopped_ = false;
};

// A thread of a check the run has already reported ended the process, or ended by a
// fatal stop: no report entry is left to give it, so it is named on standard error (the
// line returned), and the run fails (RunMarks::failed_outside_report).
std::string late_ending_note(std::string_view check_name, const std::string& ending);

// A worker died with no check to blame: `cause` as process_cause gives it, the names of
// the checks that were running (none: "while no check ran"), and whether each of them
// passed when run alone. The line returned is for standard error; the run fails.
std::string unattributed_death_note(std::string_view cause, std::span<const std::string_view> names,
                                    bool all_passed);

}  // namespace brimlet::harness
