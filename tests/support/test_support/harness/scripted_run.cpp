/*
 * Plays scripted results through a report formatter and compares what it wrote with a golden file.
 * drive makes the calls of a run in order, updates the run state between them and returns at the
 * first error; expect_golden_report then checks the verdict and the text. The completed checks
 * built here point to descriptors that are kept for the whole program, so a script can be copied
 * or moved freely.
 */
#include "test_support/harness/scripted_run.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include "test_support/golden.hpp"

namespace brimlet::harness::testing {

CheckDescriptor descriptor(std::string_view name, CheckKind kind) {
    CheckDescriptor d;
    d.name = name;
    d.kind = kind;
    return d;
}

const CheckDescriptor* lasting(const CheckDescriptor& descriptor) {
    // Never freed: a check thread that a test abandons may still read its descriptor.
    static std::mutex mutex;
    // A deque leaves earlier elements in place when it grows at the end, so pointers already
    // handed out stay valid; a vector would move them.
    static auto* const kept = new std::deque<CheckDescriptor>;
    const std::lock_guard lock(mutex);
    return &kept->emplace_back(descriptor);
}

CompletedCheck completed(const CheckDescriptor& descriptor, CheckOutcome outcome, std::string output,
                         std::optional<Nanos> exec_time, NameFill fill) {
    CompletedCheck c;
    c.check.descriptor = lasting(descriptor);
    c.check.fill = fill;
    c.outcome = std::move(outcome);
    c.exec_time = exec_time;
    c.output = std::move(output);
    return c;
}

std::ostream& operator<<(std::ostream& out, const GoldenRun& run) { return out << run.name; }

std::string golden_run_name(const ::testing::TestParamInfo<GoldenRun>& param) { return param.param.name; }

// The returned reference points into the vector, so fill in the script before adding the next run,
// which may move the elements.
Script& add_golden_run(std::vector<GoldenRun>& runs, std::string name, bool show_output, bool ok) {
    runs.push_back({std::move(name), show_output, Script{}, ok});
    return runs.back().script;
}

void expect_golden_report(ReportFormatter& formatter, const StringSink& sink, const GoldenRun& run,
                          std::string_view ending) {
    const ScriptRun result = drive(formatter, run.script);
    // Leaves this function on an output error, so a report cut short is not compared with the
    // golden file.
    ASSERT_FALSE(result.error) << describe(*result.error);
    EXPECT_EQ(result.ok, run.ok);
    test_support::expect_golden("data/" + run.name + std::string(ending), sink.text);
}

ScriptRun drive(ReportFormatter& formatter, const Script& script) {
    RunState state;
    state.filtered_out = script.filtered_out;
    state.show_output = script.show_output;
    ScriptRun run;
    // The timeout notice directly follows the start of its check, ahead of any result of that
    // check.
    auto started = [&](const CompletedCheck& c) -> IoStatus {
        if (auto error = formatter.check_started(c.check)) return error;
        for (const std::string_view name : script.timed_out) {
            if (name == c.check.descriptor->name) return formatter.check_timed_out(c.check);
        }
        return std::nullopt;
    };
    state.total = script.announced.value_or(script.results.size());
    if ((run.error = formatter.run_started(state.total, script.seed))) return run;
    if (script.concurrent) {
        for (const CompletedCheck& c : script.results) {
            if ((run.error = started(c))) return run;
        }
    }
    for (const CompletedCheck& c : script.results) {
        if (!script.concurrent && (run.error = started(c))) return run;
        // The formatter sees the state as it was before this result, because record_result runs
        // afterwards; run_finished gets the state with all results recorded.
        if ((run.error = formatter.check_finished(c, state))) return run;
        record_result(state, c);
    }
    state.exec_time = script.total;
    const Result<bool> finished = formatter.run_finished(state);
    if (!finished.ok()) {
        run.error = finished.error();
        return run;
    }
    run.ok = finished.value();
    return run;
}

}  // namespace brimlet::harness::testing
