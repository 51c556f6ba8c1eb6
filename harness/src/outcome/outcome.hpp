#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/check.hpp>
#include "io/sink.hpp"
#include "options/run_options.hpp"

namespace brimlet::harness {

// Statistics of one benchmark's samples, in nanoseconds per iteration.
struct BenchSummary {
    double median = 0;
    double min = 0;
    double max = 0;
    double sum = 0;
    std::uint64_t mib_per_second = 0;  // 0 when no throughput was measured
};

struct Passed {};
struct Failed {};
struct FailedWithMessage {
    std::string text;
};
struct Ignored {};
struct Benchmarked {
    BenchSummary summary;
};
struct TimeLimitExceeded {};

using CheckOutcome = std::variant<Passed, Failed, FailedWithMessage, Ignored, Benchmarked, TimeLimitExceeded>;

// Failed, FailedWithMessage and TimeLimitExceeded count as failures everywhere.
bool is_failure(const CheckOutcome& outcome) noexcept;

// How the console aligns a name: benchmarks run as benchmarks are filled on the right.
enum class NameFill : std::uint8_t { None = 0, PadRight = 1 };

// A check as selection hands it on: its descriptor, which lives as long as the process
// (a check that a run abandons may still read it), its fill mode, and what selection
// changed of it: the ignore flag that the ignored modes Include and Only clear.
struct SelectedCheck {
    const CheckDescriptor* descriptor = nullptr;
    NameFill fill = NameFill::None;
    bool ignore_cleared = false;

    // Whether the check is reported ignored without running.
    bool ignored() const noexcept { return descriptor->ignore && !ignore_cleared; }
};

// What a finished check hands to the reporting side.
struct CompletedCheck {
    std::uint64_t id = 0;  // run-local, in selection order
    SelectedCheck check;
    CheckOutcome outcome;
    std::optional<Nanos> exec_time;  // only when time limits are present
    std::string output;              // everything captured from the check
    // How long the check or benchmark ran, whenever the run measures every check (for
    // the report file); apart from exec_time, so that no other report changes with it.
    std::optional<Nanos> elapsed = std::nullopt;
    // Set when the check called brimlet::skip: the reason it gave, if any, which the
    // reports show in place of the descriptor's ignore message.
    std::optional<std::optional<std::string_view>> skipped = std::nullopt;
};

// The message an ignored result shows: a skip's reason, else the descriptor's.
std::optional<std::string_view> ignore_message(const CompletedCheck& completed) noexcept;

// A check that a report lists at the end of the run: its name, the message it shows
// when ignored, and its output.
struct RunEntry {
    std::string_view name;
    std::optional<std::string_view> ignore_message;
    std::string output;
};

// The counters and lists of one run, owned by the run loop on the calling thread.
struct RunState {
    std::unique_ptr<Sink> log;
    std::uint64_t total = 0;
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t ignored = 0;
    std::uint64_t filtered_out = 0;
    std::uint64_t measured = 0;
    std::optional<Nanos> exec_time;
    std::vector<RunEntry> failures;
    // Only with show_output, the one case in which a report lists passed checks: kept
    // always, the names and outputs of a large run would grow with every check.
    std::vector<RunEntry> successes;
    std::vector<RunEntry> ignores;
    std::vector<RunEntry> time_failures;
    bool show_output = false;
    // False when the format reads only the counters (JSON, JUnit): the lists stay empty.
    bool keep_lists = true;
};

// What ended a check: the payload of its fatal stop or the text of its failure result;
// empty when it returned success.
using StopOutcome = std::optional<StopPayload>;

CheckOutcome judge_outcome(const CheckDescriptor& descriptor, const StopOutcome& stop,
                           const std::optional<TimeLimits>& time_limits, std::optional<Nanos> exec_time);

// Counts a result into the state. Called after the formatter's check_finished, which
// therefore sees the state as it was before this result.
void record_result(RunState& state, CompletedCheck completed);

// Seconds as a 64-bit float: whole seconds plus the nanoseconds beyond them / 1e9.
double seconds_of(Nanos time) noexcept;

}  // namespace brimlet::harness
