/*
 * Turns each formatter call into one journal line, so that a test can compare the order and
 * content of calls as plain strings. The overrides build their line and hand it to record, which
 * puts the name in front, stores it and decides whether the call fails. A finished check also
 * leaves its output and times in separate members.
 */
#include "test_support/harness/recording_formatter.hpp"

#include <iterator>
#include <utility>
#include <variant>

namespace brimlet::harness::testing {
namespace {

std::string counts_of(const RunState& state) {
    return std::to_string(state.passed) + "/" + std::to_string(state.failed) + "/" + std::to_string(state.ignored) +
           "/" + std::to_string(state.measured);
}

}  // namespace

std::string outcome_word(const CheckOutcome& outcome) {
    // Indexed by the variant's position, so the words must follow the order of its alternatives.
    // The assertion below catches a changed count, but not a changed order.
    static const char* const words[] = {"passed", "failed", "failed-with-message", "ignored", "bench", "timeout"};
    static_assert(std::size(words) == std::variant_size_v<CheckOutcome>);
    return words[outcome.index()];
}

IoStatus RecordingFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> seed) {
    return record("run_started " + std::to_string(count) + (seed ? " seed " + std::to_string(*seed) : ""));
}

IoStatus RecordingFormatter::check_started(const SelectedCheck& check) {
    return record("check_started " + std::string(check.descriptor->name));
}

IoStatus RecordingFormatter::check_timed_out(const SelectedCheck& check) {
    return record("check_timed_out " + std::string(check.descriptor->name));
}

IoStatus RecordingFormatter::check_finished(const CompletedCheck& completed, const RunState& state) {
    outputs.push_back(completed.output);
    // A second result with the same name replaces these times, while `outputs` keeps both. Both
    // members are already filled in when on_finished runs.
    times[std::string(completed.check.descriptor->name)] = {completed.exec_time, completed.elapsed};
    if (on_finished) on_finished(completed);
    return record("check_finished " + std::string(completed.check.descriptor->name) + " " +
                  outcome_word(completed.outcome) + " " + counts_of(state));
}

Result<bool> RecordingFormatter::run_finished(const RunState& state) {
    // An output error takes the place of the verdict, so `passed` is consulted only after the line
    // was recorded without one.
    if (auto failure = record("run_finished " + counts_of(state))) return *failure;
    return passed.value_or(state.failed == 0);
}

IoStatus RecordingFormatter::discovery_started() { return record("discovery_started"); }

IoStatus RecordingFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    return record("check_discovered " + std::string(descriptor.name) + " " + std::string(type_word));
}

IoStatus RecordingFormatter::discovery_finished(const DiscoveryCounts& counts) {
    return record("discovery_finished " + std::to_string(counts.tests) + "/" + std::to_string(counts.benchmarks) + "/" +
                  std::to_string(counts.ignored));
}

IoStatus RecordingFormatter::record(std::string event) {
    // Decided before the event may be moved from in the next statement. rfind with position 0 can
    // match only at the start.
    const bool fails = !fail_at.empty() && event.rfind(fail_at, 0) == 0;
    journal_.push_back(name_.empty() ? std::move(event) : name_ + " " + event);
    if (fails) return error;
    return std::nullopt;
}

}  // namespace brimlet::harness::testing
