#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/sink.hpp"
#include "outcome/outcome.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness::testing {

CheckDescriptor descriptor(std::string_view name, CheckKind kind = CheckKind::Integration);
// A copy of `descriptor` that lives as long as the test program, as a registry's
// descriptors do, for the selected and completed checks that refer to it.
const CheckDescriptor* lasting(const CheckDescriptor& descriptor);
// A completed check referring to a lasting copy of `descriptor`.
CompletedCheck completed(const CheckDescriptor& descriptor, CheckOutcome outcome, std::string output = {},
                         std::optional<Nanos> exec_time = std::nullopt, NameFill fill = NameFill::None);

// A run as the run loop would drive a formatter through it.
struct Script {
    std::optional<std::uint64_t> seed;
    std::uint64_t filtered_out = 0;
    // The count given to run_started; the number of results when empty (fail-fast
    // reports fewer results than it announced).
    std::optional<std::uint64_t> announced;
    // All checks start before the first result arrives; otherwise each check starts
    // right before its own result.
    bool concurrent = false;
    std::vector<CompletedCheck> results;      // in completion order
    std::vector<std::string_view> timed_out;  // names that get the 60 s notice
    Nanos total{};
    bool show_output = false;  // the run state's flag: passed checks' output is kept
};

struct ScriptRun {
    IoStatus error;
    bool ok = false;  // what run_finished returned
};

// Drives `formatter` through `script`, keeping a RunState as the run loop does, and
// stops at the first output error.
ScriptRun drive(ReportFormatter& formatter, const Script& script);

// A scripted run of a format's table of golden runs: its golden file is
// data/<name><the format's ending>, and run_finished must return `ok`.
struct GoldenRun {
    std::string name;
    bool show_output = false;
    Script script;
    bool ok = true;
};

// Names a parameterised case after its run.
std::ostream& operator<<(std::ostream& out, const GoldenRun& run);
std::string golden_run_name(const ::testing::TestParamInfo<GoldenRun>& param);

// Adds a run to `runs` and returns its script to fill in.
Script& add_golden_run(std::vector<GoldenRun>& runs, std::string name, bool show_output, bool ok);

// Drives `formatter`, which writes to `sink`, through the run and compares the report
// with the run's golden file.
void expect_golden_report(ReportFormatter& formatter, const StringSink& sink, const GoldenRun& run,
                          std::string_view ending);

// The names of the check program's three checks, and a stop report as one of them
// leaves it in its captured output.
inline constexpr std::string_view backoff = "scheduler_backoff_grows_delay_with_caps";
inline constexpr std::string_view interval = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
inline constexpr std::string_view stale = "sync_status_policy_only_marks_stale_after_12_hours";

inline constexpr std::string_view stop_report =
    "\nthread 'sync_status_policy_only_marks_stale_after_12_hours' (4242) panicked at "
    "crates/service/tests/scheduler_tests/stale_threshold.cpp:31:5:\n"
    "assertion `left == right` failed\n  left: Stale\n right: Healthy\n"
    "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace brimlet::harness::testing
