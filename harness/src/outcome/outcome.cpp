/*
 * Decides how a check ended and counts the result into the run. judge_outcome first compares the
 * way the check stopped with what its descriptor expects, then lets the time limit overrule a
 * pass. A completed result goes to record_result, which raises one counter and, where the run
 * keeps lists, can move the output into the list for that kind of result.
 */
#include "outcome/outcome.hpp"

#include <brimlet/assert.hpp>

namespace brimlet::harness {
namespace {

std::string did_not_stop_text(const CheckDescriptor& d) {
    std::string text = "test did not panic as expected";
    if (!d.source_path.empty()) {
        text += " at ";
        text += d.source_path;
        // Appended piece by piece: GCC 12 takes `literal + std::to_string(...)` here for an
        // overlapping copy (-Wrestrict) in Release builds.
        text += ':';
        text += std::to_string(d.start_line);
        text += ':';
        text += std::to_string(d.start_col);
    }
    return text;
}

CheckOutcome judge_stop(const CheckDescriptor& d, const StopOutcome& stop) {
    const ShouldPanic& expectation = d.should_panic;
    // Without an expected panic, a stop of either payload type is a plain failure, and the outcome
    // doesn't carry the payload.
    if (expectation.mode == ShouldPanic::Mode::No) {
        if (stop) return Failed{};
        return Passed{};
    }
    if (!stop) return FailedWithMessage{did_not_stop_text(d)};
    if (expectation.mode == ShouldPanic::Mode::Yes) return Passed{};

    // The expected text is matched as a substring, so the message `index out of range: 7`
    // satisfies `out of range`. A payload that isn't a string can't match and fails with its type
    // name.
    if (const auto* message = std::get_if<std::string>(&*stop)) {
        if (message->find(expectation.expected) != std::string::npos) return Passed{};
        return FailedWithMessage{"panic did not contain expected string\n      panic message: " + quoted(*message) +
                                 "\n expected substring: " + quoted(expectation.expected)};
    }
    return FailedWithMessage{"expected panic with string value,\n found non-string value: `" +
                             std::get<NonTextPayload>(*stop).type_name +
                             "`\n     expected substring: " + quoted(expectation.expected)};
}

}  // namespace

bool is_failure(const CheckOutcome& outcome) noexcept {
    return std::holds_alternative<Failed>(outcome) || std::holds_alternative<FailedWithMessage>(outcome) ||
           std::holds_alternative<TimeLimitExceeded>(outcome);
}

CheckOutcome judge_outcome(const CheckDescriptor& descriptor, const StopOutcome& stop,
                           const std::optional<TimeLimits>& time_limits, std::optional<Nanos> exec_time) {
    CheckOutcome outcome = judge_stop(descriptor, stop);
    // Only a pass can turn into a time failure, so a failed check keeps its own message. The
    // critical limit is inclusive: with 2000 ms, a check that took exactly 2000 ms fails.
    if (std::holds_alternative<Passed>(outcome) && time_limits && time_limits->ensure_time && exec_time &&
        *exec_time >= threshold_for(*time_limits, descriptor.kind).critical) {
        return TimeLimitExceeded{};
    }
    return outcome;
}

std::optional<std::string_view> ignore_message(const CompletedCheck& completed) noexcept {
    // A skip without a reason yields an empty message here and doesn't fall back to the
    // descriptor's.
    if (completed.skipped) return *completed.skipped;
    return completed.check.descriptor->ignore_message;
}

void record_result(RunState& state, CompletedCheck completed) {
    // Moves the output out of `completed`, so it may run only once per result, after any addition
    // to the output.
    const auto keep = [&](std::vector<RunEntry>& list) {
        if (state.keep_lists) {
            list.push_back({completed.check.descriptor->name, ignore_message(completed), std::move(completed.output)});
        }
    };
    std::visit(
        [&](auto& outcome) {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, Passed>) {
                ++state.passed;
                if (state.show_output) keep(state.successes);
            } else if constexpr (std::is_same_v<T, Failed>) {
                ++state.failed;
                keep(state.failures);
            } else if constexpr (std::is_same_v<T, FailedWithMessage>) {
                ++state.failed;
                // Appended before keep moves the output away, so that the note ends up in the
                // listed entry.
                completed.output += "note: " + outcome.text;
                keep(state.failures);
            } else if constexpr (std::is_same_v<T, Ignored>) {
                ++state.ignored;
                keep(state.ignores);
            } else if constexpr (std::is_same_v<T, Benchmarked>) {
                ++state.measured;
            } else {
                ++state.failed;
                keep(state.time_failures);
            }
        },
        completed.outcome);
}

double seconds_of(Nanos time) noexcept {
    // For example, 1'500'000'000 ns gives 1 + 0.5 = 1.5.
    const auto count = time.count();
    return static_cast<double>(count / 1'000'000'000) + static_cast<double>(count % 1'000'000'000) / 1e9;
}

}  // namespace brimlet::harness
