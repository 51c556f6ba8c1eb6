#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/output_error.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness::testing {

// A formatter that records every event as a line of text into a journal (its own, or one
// shared with other fakes), named after the operation:
//   "run_started 2" or "run_started 2 seed 7", "check_started NAME",
//   "check_timed_out NAME", "check_finished NAME OUTCOME P/F/I/M" (the run's counts of
//   passed, failed, ignored and measured checks when the result arrives),
//   "run_finished P/F/I/M", "discovery_started", "check_discovered NAME TYPE",
//   "discovery_finished TESTS/BENCHMARKS/IGNORED".
// A formatter given a name puts it and a space in front of each line.
class RecordingFormatter final : public ReportFormatter {
public:
    RecordingFormatter() : journal_(own_) {}
    explicit RecordingFormatter(std::vector<std::string>& journal, std::string name = {})
        : journal_(journal), name_(std::move(name)) {}
    RecordingFormatter(const RecordingFormatter&) = delete;
    RecordingFormatter& operator=(const RecordingFormatter&) = delete;

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;
    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

    const std::vector<std::string>& journal() const { return journal_; }
    // Forgets everything recorded: the journal, the outputs and the times.
    void clear() {
        journal_.clear();
        outputs.clear();
        times.clear();
    }

    // The first event whose line (without the name) starts with this fails with `error`,
    // after it is recorded; empty fails none.
    std::string fail_at;
    OutputError error = OutputError::from_errno(5);
    // What run_finished returns; by default whether no check failed.
    std::optional<bool> passed;
    // The captured output of each finished check, in the order the results came.
    std::vector<std::string> outputs;
    // The exec_time and elapsed time of each finished check, by name.
    std::map<std::string, std::pair<std::optional<Nanos>, std::optional<Nanos>>> times;
    // Called with each finished check before it is recorded, on the reporting thread.
    std::function<void(const CompletedCheck&)> on_finished;

private:
    IoStatus record(std::string event);

    std::vector<std::string> own_;
    std::vector<std::string>& journal_;
    std::string name_;
};

// The outcome's word in the journal: passed, failed, failed-with-message, ignored,
// bench or timeout.
std::string outcome_word(const CheckOutcome& outcome);

}  // namespace brimlet::harness::testing
