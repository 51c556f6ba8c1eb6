#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/sink.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// What the report file says about the run itself, read once when the run starts.
struct SuiteFacts {
    std::string name;       // the check program's file name
    std::string timestamp;  // the run's start, UTC, "YYYY-MM-DDTHH:MM:SS"
    std::string hostname;
};

// The facts of a run starting now: `program` is the path the program was started by.
SuiteFacts suite_facts_now(std::string_view program);

// The first line of the first stop report in a check's captured output and where that
// report begins; empty when the output holds none (capture off, or a failure result).
struct StopInOutput {
    std::size_t begin = 0;     // where the report's "thread '" line starts
    std::string_view message;  // the first line of its message
};
std::optional<StopInOutput> find_stop_report(std::string_view output);

// The report file a CI server reads: a JUnit document in the form those servers accept
// (one suite with its totals, time, timestamp and host; each check a testcase with its
// time, declaration and, when it failed, a message and the stop report; ignored checks as
// skipped testcases; benchmarks with their wall time and median). Like the junit format it
// collects the testcases and writes the whole document when the run finishes, since the
// totals stand in the suite's start tag. Times are the `elapsed` of each result, so the
// run must measure every check for it. Listings never reach it.
class CiReportFormatter final : public ReportFormatter {
public:
    CiReportFormatter(Sink& out, SuiteFacts facts, bool show_output) noexcept
        : out_(out), facts_(std::move(facts)), show_output_(show_output) {}

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    Sink& out_;
    SuiteFacts facts_;
    bool show_output_;
    std::uint64_t testcase_count_ = 0;
    std::string testcases_;  // the testcase elements, in arrival order
};

}  // namespace brimlet::harness
