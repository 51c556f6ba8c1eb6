/*
 * Turns the events of a run or a listing into JSON lines. Each handler fills a fresh JsonLine and
 * passes it to emit, which writes and flushes it before the handler returns, so a reader can
 * follow the run as it goes. Sink errors come back to the caller as the handler's result. Text
 * that comes from checks goes through text(), which escapes it, while fixed words go through
 * word(), which does not.
 */
#include "json/json_formatter.hpp"

#include <string>
#include <variant>

#include "json/json_line.hpp"

namespace brimlet::harness {
namespace {

// Whatever is neither passed nor ignored counts as failed, a time limit included. Benchmarks must
// be handled before this is called, or they would read as failed too.
std::string_view event_word(const CheckOutcome& outcome) {
    if (std::holds_alternative<Passed>(outcome)) return "ok";
    if (std::holds_alternative<Ignored>(outcome)) return "ignored";
    return "failed";
}

// The member that only some outcomes carry, last on the result line.
void add_extra_member(JsonLine& line, const CompletedCheck& completed) {
    // A failure without a message and a pass match no branch and add nothing. For an ignored check
    // the member appears only when ignore_message finds a reason.
    const CheckOutcome& outcome = completed.outcome;
    if (const auto* failed = std::get_if<FailedWithMessage>(&outcome)) {
        line.text("message", failed->text);
    } else if (std::holds_alternative<TimeLimitExceeded>(outcome)) {
        line.word("reason", "time limit exceeded");
    } else if (std::holds_alternative<Ignored>(outcome)) {
        if (const auto message = ignore_message(completed)) line.text("message", *message);
    }
}

}  // namespace

IoStatus JsonFormatter::emit(const JsonLine& line) {
    const std::string text = line.finish();
    // An IoStatus that holds a value is an error, so a failed write returns here and skips the
    // flush.
    if (auto error = out_.write(text)) return error;
    return out_.flush();
}

IoStatus JsonFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> seed) {
    JsonLine line;
    line.word("type", "suite").word("event", "started").number("test_count", count);
    // The seed member is left out altogether when no seed is given, rather than written as null.
    if (seed) line.number("shuffle_seed", *seed);
    return emit(line);
}

IoStatus JsonFormatter::check_started(const SelectedCheck& check) {
    // The temporary JsonLine lives until the end of the full expression, so the reference that the
    // chained calls return is still valid inside emit.
    return emit(JsonLine{}.word("type", "test").word("event", "started").text("name", check.descriptor->name));
}

IoStatus JsonFormatter::check_timed_out(const SelectedCheck& check) {
    return emit(JsonLine{}.word("type", "test").word("event", "timeout").text("name", check.descriptor->name));
}

IoStatus JsonFormatter::check_finished(const CompletedCheck& completed, const RunState& /*state*/) {
    const CheckDescriptor& descriptor = *completed.check.descriptor;
    const CheckOutcome& outcome = completed.outcome;

    // Benchmarks get a line of their own shape, with no "event" member, and return before the code
    // for ordinary checks.
    if (const auto* bench = std::get_if<Benchmarked>(&outcome)) {
        const BenchSummary& summary = bench->summary;
        JsonLine line;
        line.word("type", "bench")
            .text("name", descriptor.name)
            .decimal("median", summary.median)
            .decimal("deviation", summary.max - summary.min);
        // Zero means there is no throughput to show, so the member is left out.
        if (summary.mib_per_second != 0) line.number("mib_per_second", summary.mib_per_second);
        return emit(line);
    }

    const bool ignored = std::holds_alternative<Ignored>(outcome);
    JsonLine line;
    line.word("type", "test").text("name", descriptor.name).word("event", event_word(outcome));
    // An ignored check never ran, so it shows no time even if one was handed over.
    if (completed.exec_time && !ignored) line.decimal("exec_time", seconds_of(*completed.exec_time));
    // Output of a passed check is shown only on request; that of any other outcome here is shown
    // whenever there is some.
    if (!completed.output.empty() && (show_output_ || !std::holds_alternative<Passed>(outcome))) {
        line.text("stdout", completed.output);
    }
    add_extra_member(line, completed);
    return emit(line);
}

Result<bool> JsonFormatter::run_finished(const RunState& state) {
    // This verdict is both the event word and the value returned, so the stream and the caller
    // agree.
    const bool ok = state.failed == 0;
    JsonLine line;
    line.word("type", "suite")
        .word("event", ok ? "ok" : "failed")
        .number("passed", state.passed)
        .number("failed", state.failed)
        .number("ignored", state.ignored)
        .number("measured", state.measured)
        .number("filtered_out", state.filtered_out)
        .decimal("exec_time", seconds_of(state.exec_time.value_or(Nanos{0})));
    // A failed write returns an error, which is distinct from a run that finished with failures
    // and returns false.
    if (auto error = emit(line)) return *error;
    return ok;
}

IoStatus JsonFormatter::discovery_started() {
    return emit(JsonLine{}.word("type", "suite").word("event", "discovery"));
}

IoStatus JsonFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    JsonLine line;
    line.word("type", type_word)
        .word("event", "discovered")
        .text("name", descriptor.name)
        .boolean("ignore", descriptor.ignore)
        .text("ignore_message", descriptor.ignore_message.value_or(std::string_view{}))
        .text("source_path", descriptor.source_path)
        .number("start_line", descriptor.start_line)
        .number("start_col", descriptor.start_col)
        .number("end_line", descriptor.end_line)
        .number("end_col", descriptor.end_col);
    return emit(line);
}

IoStatus JsonFormatter::discovery_finished(const DiscoveryCounts& counts) {
    JsonLine line;
    line.word("type", "suite")
        .word("event", "completed")
        .number("tests", counts.tests)
        .number("benchmarks", counts.benchmarks)
        .number("total", counts.tests + counts.benchmarks)
        .number("ignored", counts.ignored);
    return emit(line);
}

}  // namespace brimlet::harness
