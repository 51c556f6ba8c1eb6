/*
 * Reports a run compactly by keeping a row of result characters open and closing it with a
 * progress marker. Results arrive through check_finished, which picks the form by outcome type;
 * characters and failure lines share the running total and the column, while benchmark lines touch
 * neither. run_started has to come first, because it stores the total that the markers and the
 * closing ignore note read. Listing calls are passed on to a PlainListing over the same output. A
 * write error ends the current call and goes back to the caller.
 */
#include "console/terse_formatter.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "console/bench_text.hpp"
#include "console/labels.hpp"
#include "console/run_lines.hpp"
#include "console/sections.hpp"

namespace brimlet::harness {
namespace {

constexpr std::uint64_t row_length = 87;

}  // namespace

// listing_ is built from out_.sink(), so out_ must stay declared before it: members are
// initialised in declaration order, whatever this list says.
TerseFormatter::TerseFormatter(ConsoleOutput out, std::size_t name_width, bool concurrent) noexcept
    : out_(out), name_width_(name_width), concurrent_(concurrent), listing_(out_.sink(), /*with_summary=*/false) {}

IoStatus TerseFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> seed) {
    announced_total_ = count;
    return write_run_start(out_, count, seed);
}

IoStatus TerseFormatter::check_started(const SelectedCheck& check) {
    // Only a benchmark's result gets a line of its own; in a serial run its label
    // stands while it runs.
    if (concurrent_ || check.fill != NameFill::PadRight) return std::nullopt;
    // Nothing ends the line here; check_finished later adds the result word after this label.
    return write_check_label(out_, check, name_width_, label_);
}

// Written where the line stands: the notice may split a row of dots.
IoStatus TerseFormatter::check_timed_out(const SelectedCheck& check) { return write_timeout_notice(out_, check); }

IoStatus TerseFormatter::check_finished(const CompletedCheck& completed, const RunState&) {
    return std::visit(
        [&](const auto& outcome) -> IoStatus {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, Passed>) {
                return write_short_result(".", Color::Green);
            } else if constexpr (std::is_same_v<T, Ignored>) {
                return write_short_result("i", Color::Yellow);
            } else if constexpr (std::is_same_v<T, Benchmarked>) {
                // In a concurrent run check_started wrote no label, so it is written here, next to
                // its result, where no other check's output can come between them.
                if (concurrent_) {
                    if (auto error = write_check_label(out_, completed.check, name_width_, label_)) return error;
                }
                if (auto error = out_.write_colored("bench", Color::Cyan)) return error;
                return out_.write_plain(": " + bench_text(outcome.summary) + "\n");
            } else {
                // A new outcome type stops the build here instead of being silently printed as a
                // failure.
                static_assert(std::is_same_v<T, Failed> || std::is_same_v<T, FailedWithMessage> ||
                              std::is_same_v<T, TimeLimitExceeded>);
                return write_failure_line(completed.check);
            }
        },
        completed.outcome);
}

IoStatus TerseFormatter::write_short_result(std::string_view character, Color color) {
    if (auto error = out_.write_colored(character, color)) return error;
    ++results_written_;
    ++column_;
    // column_ returns to 0 with each marker, so this holds at the 87th character of a row. With
    // 200 tests and no failures so far, the first row ends in " 87/200".
    if (column_ % (row_length + 1) == row_length) return write_progress();
    return std::nullopt;
}

IoStatus TerseFormatter::write_failure_line(const SelectedCheck& check) {
    // An open row is closed first so that the failure starts on a line of its own. The marker goes
    // out before this failure is counted: after three dots in a run of 10 it reads " 3/10", and
    // the failure then becomes the fourth result. At column 0 there is no row to close, so no
    // marker appears.
    if (column_ != 0) {
        if (auto error = write_progress()) return error;
    }
    ++results_written_;
    std::string head{check.descriptor->name};
    head += " --- ";
    if (auto error = out_.write_plain(head)) return error;
    if (auto error = out_.write_colored("FAILED", Color::Red)) return error;
    return out_.write_plain("\n");
}

IoStatus TerseFormatter::write_progress() {
    // Appended piece by piece: GCC 12 takes `literal + std::to_string(...)` here for an
    // overlapping copy (-Wrestrict) in Release builds.
    std::string marker = " ";
    marker += std::to_string(results_written_);
    marker += '/';
    marker += std::to_string(announced_total_);
    marker += '\n';
    if (auto error = out_.write_plain(marker)) return error;
    // Reached only once the marker is out; after a failed write the column keeps its value.
    column_ = 0;
    return std::nullopt;
}

Result<bool> TerseFormatter::run_finished(const RunState& state) {
    if (state.show_output) {
        if (auto error = write_section(out_, state.successes, "successes")) return *error;
    }
    // Time-limit failures are not listed here, so the section may hold nothing.
    if (state.failed != 0) {
        if (auto error = write_section(out_, state.failures, "failures")) return *error;
    }
    if (auto error = write_summary(out_, state)) return *error;
    // The reason for ignoring is shown only when the run consisted of a single test and that test
    // was ignored.
    if (announced_total_ == 1 && state.ignores.size() == 1) {
        const RunEntry& only = state.ignores.front();
        if (only.ignore_message) {
            std::string note = "test: ";
            note += only.name;
            note += ", ignore_message: ";
            note += *only.ignore_message;
            note += "\n\n";
            if (auto error = out_.write_plain(note)) return *error;
        }
    }
    // The value is the run's verdict, while a failed write takes the error side of the Result;
    // callers must check ok() before reading it.
    return state.failed == 0;
}

IoStatus TerseFormatter::discovery_started() { return std::nullopt; }

IoStatus TerseFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    return listing_.entry(descriptor, type_word);
}

IoStatus TerseFormatter::discovery_finished(const DiscoveryCounts& counts) { return listing_.summary(counts); }

}  // namespace brimlet::harness
