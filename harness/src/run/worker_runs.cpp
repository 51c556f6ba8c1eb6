#include "run/worker_runs.hpp"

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

std::atomic<bool> interrupted{false};
std::atomic<bool> uncatchable_stop_seen{false};
std::atomic<bool> late_ending_seen{false};

}  // namespace

void note_uncatchable_stop() noexcept { uncatchable_stop_seen = true; }
void note_interrupted_run() noexcept { interrupted = true; }
bool run_was_interrupted() noexcept { return interrupted.load(); }
bool run_saw_uncatchable_stop() noexcept { return uncatchable_stop_seen.load(); }
bool run_saw_late_ending() noexcept { return late_ending_seen.load(); }

std::string late_ending_note(std::string_view check_name, const std::string& ending) {
    late_ending_seen = true;
    return "error: after the run had finished with the check `" + std::string(check_name) + "`, " + ending + "\n";
}

WorkerRuns::WorkerRuns(const LaunchContext& context, std::span<const CheckDescriptor> registry)
    : context_(context), registry_(registry) {}

void WorkerRuns::launch(std::uint64_t id, const SelectedCheck& check) {
    if (check.ignored() || !context_.options->run_checks) {
        ready_.push_back({id, check, Ignored{}, std::nullopt, {}});
        return;
    }
    in_flight_.emplace(id, InFlight{check, index_of(*check.descriptor), steady::now(), false});
    if (launched_.size() <= id) launched_.resize(id + 1);
    launched_[id] = check.descriptor;
    waiting_.push_back(id);
    pump();
}

CompletedCheck WorkerRuns::take_ready() {
    CompletedCheck completed = std::move(ready_.front());
    ready_.pop_front();
    return completed;
}

std::size_t WorkerRuns::sent_count() const {
    std::size_t count = 0;
    for (const auto& [id, flight] : in_flight_) count += flight.sent ? 1 : 0;
    return count;
}

void WorkerRuns::pump() {
    while (!waiting_.empty() && !stopped_) {
        if (!suspects_.empty() && sent_count() > 0) return;
        if (!worker_running() && !start_worker()) {
            fail_waiting("the check could not be started: no worker process");
            return;
        }
        const std::uint64_t id = waiting_.front();
        waiting_.pop_front();
        InFlight& flight = in_flight_.at(id);
        const Command command{id, flight.index, static_cast<std::uint64_t>(flight.check.fill)};
        flight.sent = true;
        outbox_.append(reinterpret_cast<const char*>(&command), sizeof command);
    }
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
            const CheckDescriptor* launched = late->id < launched_.size() ? launched_[late->id] : nullptr;
            write_to_standard_error(
                late_ending_note(launched != nullptr ? launched->name : "", thread_stop_text(late->message)));
            continue;
        }
        const auto id = encoded_id(record);
        const auto found = id ? in_flight_.find(*id) : in_flight_.end();
        if (found == in_flight_.end()) continue;
        if (auto completed = decode_completed(record, found->second.check)) {
            ready_.push_back(std::move(*completed));
            in_flight_.erase(found);
            suspects_.erase(*id);
        }
    }
    inbox_.erase(0, at);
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
    if (words.present && words.ending == Ending::Uncatchable) note_uncatchable_stop();

    std::vector<std::uint64_t> sent;
    for (const auto& [id, flight] : in_flight_) {
        if (flight.sent) sent.push_back(id);
    }
    std::optional<std::uint64_t> culprit;
    // A thread of a check already reported: the checks running beside it are not to blame.
    bool late = false;
    if (words.present && words.tag != 0) {
        if (in_flight_.contains(words.tag - 1)) {
            culprit = words.tag - 1;
        } else {
            late = true;
            const std::uint64_t id = words.tag - 1;
            const std::string_view name = id < launched_.size() ? launched_[id]->name : "";
            write_to_standard_error(late_ending_note(name, ending_text(words, end)));
        }
    }
    if (!culprit && !late && sent.size() == 1) culprit = sent.front();

    // The others run again, first, in their launch order.
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
        if (culprit && *it == *culprit) continue;
        in_flight_.at(*it).sent = false;
        waiting_.push_front(*it);
        if (!culprit && !late) suspects_.insert(*it);
    }
    if (culprit) {
        suspects_.erase(*culprit);
        const auto found = in_flight_.find(*culprit);
        finish(found->second, *culprit, ending_text(words, end), words.output);
        in_flight_.erase(found);
    }
    pump();
}

void WorkerRuns::stop_all(const std::string& signal) {
    const std::string message = "the run was stopped by " + signal + " while the check ran";
    for (auto& [id, flight] : in_flight_) finish(flight, id, message, {});
    in_flight_.clear();
    waiting_.clear();
    stopped_ = true;
    note_interrupted_run();
}

// Timed from the launch until its end was seen, as the run's settings ask: with time
// limits for every report, and for the report file alone when it measures every check.
void WorkerRuns::finish(const InFlight& flight, std::uint64_t id, const std::string& message, std::string output) {
    const auto elapsed = std::chrono::duration_cast<Nanos>(steady::now() - flight.started);
    const bool timed = context_.options->time_limits.has_value() || context_.measure_every_check;
    ready_.push_back({id, flight.check, FailedWithMessage{message},
                      context_.options->time_limits ? std::optional(elapsed) : std::nullopt, std::move(output),
                      timed ? std::optional(elapsed) : std::nullopt});
}

void WorkerRuns::fail_waiting(const std::string& message) {
    for (const std::uint64_t id : waiting_) {
        finish(in_flight_.at(id), id, message, {});
        in_flight_.erase(id);
    }
    waiting_.clear();
}

}  // namespace brimlet::harness
