/*
 * Reports a run on the console as it proceeds, one line per check, then the output sections and
 * the summary. In a serial run `check_started` writes the label and `check_finished` completes
 * that same line; in a concurrent run the label waits, so that lines of different checks do not
 * mix. The result line goes through `write_line`, which is handed either the real console or a
 * buffer standing in for it. Listing checks without running them is left to `listing_`.
 */
#include "console/pretty_formatter.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "console/bench_text.hpp"
#include "console/labels.hpp"
#include "console/run_lines.hpp"
#include "console/sections.hpp"
#include "console/time_text.hpp"

namespace brimlet::harness {

// `listing_` is made from `out_`, so `out_` must stay declared before it in the class: members are
// initialised in declaration order, not in the order written here. The sink it receives is the
// terminal or standard output, not a part of `out_`.
PrettyFormatter::PrettyFormatter(ConsoleOutput out, std::optional<TimeLimits> time_limits, std::size_t name_width,
                                 bool concurrent) noexcept
    : out_(out),
      time_limits_(time_limits),
      name_width_(name_width),
      concurrent_(concurrent),
      listing_(out_.sink(), /*with_summary=*/true) {}

IoStatus PrettyFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> seed) {
    return write_run_start(out_, count, seed);
}

IoStatus PrettyFormatter::check_started(const SelectedCheck& check) {
    // A serial run shows the label while the check runs; the result completes the line.
    if (concurrent_) return std::nullopt;
    return write_check_label(out_, check, name_width_, label_);
}

IoStatus PrettyFormatter::check_timed_out(const SelectedCheck& check) { return write_timeout_notice(out_, check); }

IoStatus PrettyFormatter::check_finished(const CompletedCheck& completed, const RunState&) {
    // Without colours every piece is plain text, so the line is assembled first and
    // written once: a run of many quick checks then makes one write per result instead
    // of three. The bytes are the same either way.
    if (!out_.use_color()) {
        line_.text.clear();
        // A console over `line_` with no terminal: `write_colored` falls back to plain text, and
        // the flush after each piece reaches only the buffer. If a piece fails, nothing of the
        // line reaches the real output.
        ConsoleOutput plain(line_, nullptr, false);
        if (auto error = write_line(plain, completed)) return error;
        return out_.write_plain(line_.text);
    }
    return write_line(out_, completed);
}

IoStatus PrettyFormatter::write_line(ConsoleOutput& out, const CompletedCheck& completed) {
    // Must be the opposite of the test in `check_started`; otherwise a label would appear twice or
    // not at all.
    if (concurrent_) {
        if (auto error = write_check_label(out, completed.check, name_width_, label_)) return error;
    }
    if (auto error = write_result(out, completed)) return error;
    if (auto error = write_time(out, completed)) return error;
    return out.write_plain("\n");
}

IoStatus PrettyFormatter::write_result(ConsoleOutput& out, const CompletedCheck& completed) {
    const std::optional<std::string_view> message = ignore_message(completed);
    return std::visit(
        [&](const auto& outcome) -> IoStatus {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, Passed>) {
                return out.write_colored("ok", Color::Green);
            } else if constexpr (std::is_same_v<T, Failed> || std::is_same_v<T, FailedWithMessage>) {
                // The message of FailedWithMessage is shown in the failures section.
                return out.write_colored("FAILED", Color::Red);
            } else if constexpr (std::is_same_v<T, Ignored>) {
                if (!message) return out.write_colored("ignored", Color::Yellow);
                return out.write_colored("ignored, " + std::string(*message), Color::Yellow);
            } else if constexpr (std::is_same_v<T, Benchmarked>) {
                // Only the word is coloured; the figures after it stay plain.
                if (auto error = out.write_colored("bench", Color::Cyan)) return error;
                return out.write_plain(": " + bench_text(outcome.summary));
            } else {
                static_assert(std::is_same_v<T, TimeLimitExceeded>);
                return out.write_colored("FAILED (time limit exceeded)", Color::Red);
            }
        },
        completed.outcome);
}

IoStatus PrettyFormatter::write_time(ConsoleOutput& out, const CompletedCheck& completed) {
    // Both are needed: limits say that times are to be shown, and a check may have finished
    // without a measured time.
    if (!time_limits_ || !completed.exec_time) return std::nullopt;
    const Nanos time = *completed.exec_time;
    const std::string text = " <" + check_time_text(time) + ">";
    const TimeThreshold threshold = threshold_for(*time_limits_, completed.check.descriptor->kind);
    if (out.use_color()) {
        // The critical bound is tested first, since a time that reaches it normally reaches the
        // warning too. Both bounds are inclusive: with a warning at 50 and critical at 100, a time
        // of 100 is red, 50 is yellow and 49 is plain.
        if (time >= threshold.critical) return out.write_colored(text, Color::Red);
        if (time >= threshold.warn) return out.write_colored(text, Color::Yellow);
    }
    return out.write_plain(text);
}

Result<bool> PrettyFormatter::run_finished(const RunState& state) {
    // Successes are listed whether or not anything failed, and ahead of the failures, which leaves
    // the failures nearest the summary at the end of the output.
    if (state.show_output) {
        if (auto error = write_section(out_, state.successes, "successes")) return *error;
    }
    if (state.failed != 0) {
        // An empty list gets no heading, so a run whose only failures are exceeded time limits
        // shows just that section.
        if (!state.failures.empty()) {
            if (auto error = write_section(out_, state.failures, "failures")) return *error;
        }
        if (!state.time_failures.empty()) {
            if (auto error = write_section(out_, state.time_failures, "failures (time limit exceeded)")) {
                return *error;
            }
        }
    }
    if (auto error = write_summary(out_, state)) return *error;
    // A failed run is an ordinary `false`; the error side of the result is kept for output that
    // could not be written.
    return state.failed == 0;
}

IoStatus PrettyFormatter::discovery_started() { return std::nullopt; }

IoStatus PrettyFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    return listing_.entry(descriptor, type_word);
}

IoStatus PrettyFormatter::discovery_finished(const DiscoveryCounts& counts) { return listing_.summary(counts); }

}  // namespace brimlet::harness
