// What a run keeps of each result: every result is counted, but a list entry (the name,
// the ignore message and the whole output) is kept only where a report will read it.
#include <gtest/gtest.h>

#include "outcome/outcome.hpp"

namespace brimlet::harness {
namespace {

CompletedCheck result(CheckOutcome outcome, std::string output = "printed\n") {
    // The completed check only points at its descriptor, so the descriptor is static and outlives
    // the returned value. Every result made here shares it, and with it the name "a_check".
    static const CheckDescriptor checked = [] {
        CheckDescriptor d;
        d.name = "a_check";
        return d;
    }();
    CompletedCheck completed;
    completed.check.descriptor = &checked;
    completed.outcome = std::move(outcome);
    completed.output = std::move(output);
    return completed;
}

// The four list sizes. The table below fills them by position, so {0, 0, 1, 0} means one entry in
// ignores, and the members must keep this order.
struct Kept {
    std::size_t successes, failures, ignores, time_failures;
    friend bool operator==(const Kept&, const Kept&) = default;
};

Kept kept(const RunState& state) {
    return {state.successes.size(), state.failures.size(), state.ignores.size(), state.time_failures.size()};
}

TEST(RecordResult, KeepsListEntriesOnlyWhereAReportReadsThem) {
    struct Case {
        std::string what;
        CheckOutcome outcome;
        bool show_output;
        bool keep_lists;
        Kept expected;
    };
    const Case cases[] = {
        {"passed, shown", Passed{}, true, true, {1, 0, 0, 0}},
        {"passed, not shown", Passed{}, false, true, {0, 0, 0, 0}},
        {"passed, counters only", Passed{}, true, false, {0, 0, 0, 0}},
        {"failed", Failed{}, false, true, {0, 1, 0, 0}},
        {"failed with message", FailedWithMessage{"why"}, false, true, {0, 1, 0, 0}},
        {"failed, counters only", Failed{}, true, false, {0, 0, 0, 0}},
        {"ignored", Ignored{}, false, true, {0, 0, 1, 0}},
        {"time limit", TimeLimitExceeded{}, false, true, {0, 0, 0, 1}},
        {"time limit, counters only", TimeLimitExceeded{}, false, false, {0, 0, 0, 0}},
        {"benchmark", Benchmarked{}, true, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state for each case, so the counters below can only come from this one result.
        RunState state;
        state.show_output = c.show_output;
        state.keep_lists = c.keep_lists;
        record_result(state, result(c.outcome));
        EXPECT_EQ(kept(state), c.expected);
        // The sum holds whether or not the lists are kept: "passed, counters only" expects four
        // empty lists and still a count of 1. A time limit result has a list of its own but must
        // also land in one of these four counters.
        EXPECT_EQ(state.passed + state.failed + state.ignored + state.measured, 1u);
        EXPECT_EQ(state.failed, is_failure(c.outcome) ? 1u : 0u);
    }
}

TEST(RecordResult, KeptEntriesHoldTheOutputAndTheNote) {
    // keep_lists stays at its default here, and the entries expected below require that default to
    // keep them.
    RunState state;
    state.show_output = true;
    record_result(state, result(Passed{}, "out\n"));
    record_result(state, result(FailedWithMessage{"the reason"}, "partial"));
    ASSERT_EQ(state.successes.size(), 1u);
    EXPECT_EQ(state.successes[0].output, "out\n");
    EXPECT_EQ(state.successes[0].name, "a_check");
    ASSERT_EQ(state.failures.size(), 1u);
    // The note follows the output directly, with no line break put between them: "partial" and the
    // reason give "partialnote: the reason".
    EXPECT_EQ(state.failures[0].output, "partialnote: the reason");
}

}  // namespace
}  // namespace brimlet::harness
