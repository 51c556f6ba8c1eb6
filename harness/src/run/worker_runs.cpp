#include "run/worker_runs.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include "run/completed_wire.hpp"
#include "run/worker.hpp"

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

}  // namespace

std::string late_ending_note(std::string_view check_name, const std::string& ending) {
    return "error: after the run had finished with the check `" + std::string(check_name) + "`, " + ending + "\n";
}

std::string unattributed_death_note(std::string_view cause, std::span<const std::string_view> names,
                                    bool all_passed) {
    std::string text = "error: the worker process ended " + std::string(cause);
    if (names.empty()) return text + " while no check ran\n";
    text += " while ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += "`" + std::string(names[i]) + "`";
    }
    text += names.size() == 1 ? " ran; it " : " ran; each ";
    return text + (all_passed ? "passed when run alone\n" : "ran to its end when run alone\n");
}

WorkerRuns::WorkerRuns(const LaunchContext& context, std::span<const CheckDescriptor> registry)
    : context_(context), registry_(registry) {
    if (context_.marks == nullptr) context_.marks = &own_marks_;
}

void WorkerRuns::plan(std::span<const SelectedCheck> checks, std::uint64_t concurrency) {
    // Ahead of its launch a check may start before its start is reported: with output not
    // captured, its lines could come before the report's line for it.
    if (!sends_ahead() || context_.options->no_capture) return;
    plan_ = checks;
    most_ahead_ = concurrency;
}

void WorkerRuns::launch(std::uint64_t id, const SelectedCheck& check) {
    if (check.ignored() || !context_.options->run_checks) {
        ready_.push_back({id, check, Ignored{}, std::nullopt, {}});
        return;
    }
    if (launched_.size() <= id) launched_.resize(id + 1);
    launched_[id] = check.descriptor;
    next_planned_ = std::max<std::size_t>(next_planned_, id + 1);
    if (const auto ahead = in_flight_.find(id); ahead != in_flight_.end()) {
        // Sent ahead: timed from here on, as a check sent now would be.
        ahead->second.launched = true;
        ahead->second.started = steady::now();
        --ahead_;
    } else if (const auto done = held_.find(id); done != held_.end()) {
        ready_.push_back(std::move(done->second));
        held_.erase(done);
    } else {
        in_flight_.emplace(id, InFlight{check, index_of(*check.descriptor), steady::now(), false});
        waiting_.push_back(id);
    }
    pump();
}

std::string_view WorkerRuns::name_of(std::uint64_t id) const {
    if (id < launched_.size() && launched_[id] != nullptr) return launched_[id]->name;
    if (id < plan_.size()) return plan_[id].descriptor->name;
    return {};
}

void WorkerRuns::hand_out(CompletedCheck completed, bool launched) {
    if (launched) {
        ready_.push_back(std::move(completed));
    } else {
        held_.emplace(completed.id, std::move(completed));
    }
}

void WorkerRuns::send(std::uint64_t id, InFlight& flight) {
    const Command command{id, flight.index, static_cast<std::uint64_t>(flight.check.fill)};
    flight.sent = true;
    ++sent_;
    outbox_.append(reinterpret_cast<const char*>(&command), sizeof command);
}

// The next checks of the plan go out while the worker holds fewer of them than run at
// once: when one of the running checks ends, the worker starts the next itself, and the
// run loop's launch of it finds it running.
void WorkerRuns::send_ahead() {
    while (ahead_ < most_ahead_ && next_planned_ < plan_.size() && sent_ < most_commands_unfinished()) {
        const std::uint64_t id = next_planned_++;
        const SelectedCheck& check = plan_[id];
        // Nor a check whose result already waits for its launch (a death sent the plan back
        // to a check before it).
        if (check.ignored() || !context_.options->run_checks || in_flight_.contains(id) || held_.contains(id)) {
            continue;
        }
        InFlight& flight =
            in_flight_.emplace(id, InFlight{check, index_of(*check.descriptor), steady::now(), false, false}).first->second;
        send(id, flight);
        ++ahead_;
    }
}

CompletedCheck WorkerRuns::take_ready() {
    CompletedCheck completed = std::move(ready_.front());
    ready_.pop_front();
    return completed;
}

void WorkerRuns::pump() {
    while (!waiting_.empty() && !stopped_) {
        if (!suspects_.empty() && sent_ > 0) return;
        if (sent_ >= most_commands_unfinished()) return;
        if (!worker_running() && !start_worker()) {
            fail_waiting("the check could not be started: no worker process");
            return;
        }
        const std::uint64_t id = waiting_.front();
        waiting_.pop_front();
        send(id, in_flight_.at(id));
    }
    // Nothing goes ahead while suspects run alone.
    if (stopped_ || !suspects_.empty() || !worker_running()) return;
    send_ahead();
}

void WorkerRuns::take_results(std::string_view bytes) {
    inbox_.append(bytes);
    std::size_t at = 0;
    for (;;) {
        std::uint64_t size = 0;
        if (inbox_.size() - at < sizeof size) break;
        std::memcpy(&size, inbox_.data() + at, sizeof size);
        if (inbox_.size() - at - sizeof size < size) break;
        const std::string_view record(inbox_.data() + at + sizeof size, size);
        at += sizeof size + size;
        if (const auto late = decode_late_stop(record)) {
            write_to_standard_error(late_ending_note(name_of(late->id), thread_stop_text(late->message)));
            marks().failed_outside_report = true;
            continue;
        }
        const auto id = encoded_id(record);
        const auto found = id ? in_flight_.find(*id) : in_flight_.end();
        if (found == in_flight_.end()) continue;
        if (auto completed = decode_completed(record, found->second.check)) {
            if (suspects_.erase(*id) != 0 && open_death_ && is_failure(completed->outcome)) {
                open_death_->all_passed = false;
            }
            const bool launched = found->second.launched;
            hand_out(std::move(*completed), launched);
            in_flight_.erase(found);
            --sent_;
            if (!launched) --ahead_;
        }
    }
    inbox_.erase(0, at);
    if (open_death_ && suspects_.empty()) settle_unattributed();
    // Checks held back while suspects ran alone go now.
    pump();
}

void WorkerRuns::take_words(std::string_view bytes) { words_inbox_.append(bytes); }

LastWords WorkerRuns::worker_gone() {
    outbox_.clear();
    inbox_.clear();
    LastWords words = parse_last_words(words_inbox_);
    words_inbox_.clear();
    return words;
}

void WorkerRuns::settle_death(const LastWords& words, const ProcessEnd& end) {
    if (words.present && words.ending == Ending::Stop) {
        // A fatal stop of the program outside every check, already reported.
        throw FatalStop(StopPayload{std::string{"the worker process stopped"}}, SourceLocation{"", 0, 0});
    }
    // A stop that cannot be caught has written its own report and demands the abort:
    // the run goes on to its end, with its check failed, so that the documents are
    // closed, and the entry then ends the program by that abort.
    if (words.present && words.ending == Ending::Uncatchable) marks().uncatchable_stop = true;

    std::vector<std::uint64_t> sent;
    for (const auto& [id, flight] : in_flight_) {
        if (flight.sent) sent.push_back(id);
    }
    std::optional<std::uint64_t> culprit;
    const auto launched = [&](std::uint64_t id) { return in_flight_.at(id).launched; };
    // A thread of a check already reported: the checks running beside it are not to blame.
    bool late = false;
    if (words.present && words.tag != 0) {
        if (in_flight_.contains(words.tag - 1)) {
            culprit = words.tag - 1;
        } else {
            late = true;
            const std::uint64_t id = words.tag - 1;
            write_to_standard_error(late_ending_note(name_of(id), ending_text(words, end)));
            marks().failed_outside_report = true;
        }
    }
    // Without words, a suspect that ended a worker alone is the culprit: a check is not
    // blamed for a death it does not bring about by itself.
    if (!culprit && !late && sent.size() == 1 && suspects_.contains(sent.front())) culprit = sent.front();
    if (culprit && open_death_ && std::find(open_death_->ids.begin(), open_death_->ids.end(), *culprit) !=
                                      open_death_->ids.end()) {
        // The death it was suspected of is its own as well.
        open_death_.reset();
        suspects_.clear();
    }
    // The checks sent ahead of their launch go back to the plan (the culprit aside), and
    // go again when the run loop launches them. After a silent death they are suspects
    // too, which run alone once launched: one of them may have been running.
    std::vector<std::uint64_t> ahead;
    for (auto it = sent.begin(); it != sent.end();) {
        if (launched(*it) || (culprit && *it == *culprit)) {
            ++it;
            continue;
        }
        next_planned_ = std::min<std::size_t>(next_planned_, *it);
        in_flight_.erase(*it);
        ahead.push_back(*it);
        it = sent.erase(it);
    }
    ahead_ = 0;
    const bool unexplained = !culprit && !late && !words.present;
    if (unexplained) {
        if (!open_death_) {
            std::vector<std::uint64_t> ids = sent;
            ids.insert(ids.end(), ahead.begin(), ahead.end());
            std::sort(ids.begin(), ids.end());
            open_death_ = OpenDeath{process_cause(end), std::move(ids), true};
        }
        suspects_.insert(ahead.begin(), ahead.end());
    }

    // The others run again, first, in their launch order.
    sent_ = 0;
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
        if (culprit && *it == *culprit) continue;
        in_flight_.at(*it).sent = false;
        waiting_.push_front(*it);
        if (unexplained) suspects_.insert(*it);
    }
    if (culprit) {
        suspects_.erase(*culprit);
        const auto found = in_flight_.find(*culprit);
        // Last words carry what the ending thread's check printed; the board may hold more
        // (what a process it forked printed), and is all there is after a silent death.
        std::string output = words.present ? words.output : std::string();
        if (std::optional<std::string> left = output_left(*culprit); left && left->size() > output.size()) {
            output = std::move(*left);
        }
        finish(found->second, *culprit, ending_text(words, end), std::move(output));
        in_flight_.erase(found);
    }
    if (open_death_ && suspects_.empty()) settle_unattributed();
    pump();
}

void WorkerRuns::settle_unattributed() {
    std::vector<std::string_view> names;
    for (const std::uint64_t id : open_death_->ids) names.push_back(name_of(id));
    write_to_standard_error(unattributed_death_note(open_death_->cause, names, open_death_->all_passed));
    marks().failed_outside_report = true;
    open_death_.reset();
}

void WorkerRuns::stop_all(int signal_number) {
    const std::string message = stopped_run_text(signal_number);
    // Only the checks the run loop launched are its to report.
    for (auto& [id, flight] : in_flight_) {
        if (flight.launched) finish(flight, id, message, {});
    }
    held_.clear();
    ahead_ = 0;
    in_flight_.clear();
    waiting_.clear();
    sent_ = 0;
    stopped_ = true;
    marks().interrupted = true;
}

// Timed from the launch until its end was seen, as the run's settings ask: with time
// limits for every report, and for the report file alone when it measures every check.
void WorkerRuns::finish(const InFlight& flight, std::uint64_t id, const std::string& message, std::string output) {
    const auto elapsed = std::chrono::duration_cast<Nanos>(steady::now() - flight.started);
    const bool timed = context_.options->time_limits.has_value() || context_.measure_every_check;
    hand_out({id, flight.check, FailedWithMessage{message},
              context_.options->time_limits ? std::optional(elapsed) : std::nullopt, std::move(output),
              timed ? std::optional(elapsed) : std::nullopt},
             flight.launched);
}

// Fails just the unsent checks; those already sent stay in flight.
void WorkerRuns::fail_waiting(const std::string& message) {
    for (const std::uint64_t id : waiting_) {
        finish(in_flight_.at(id), id, message, {});
        in_flight_.erase(id);
    }
    waiting_.clear();
}

}  // namespace brimlet::harness
