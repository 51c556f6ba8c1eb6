#pragma once

#include <cstddef>
#include <optional>

#include "console/console_output.hpp"
#include "options/run_options.hpp"
#include "report/plain_listing.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// The default console report: one line per check, "test {name} ... {result}", then the
// captured output of failures and the summary. Holds no state that changes.
class PrettyFormatter final : public ReportFormatter {
public:
    // `time_limits` present means execution times are shown; `concurrent` means more
    // than one check may run at once, so labels wait for their results.
    PrettyFormatter(ConsoleOutput out, std::optional<TimeLimits> time_limits, std::size_t name_width,
                    bool concurrent) noexcept;

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    // The result line of check_finished, written to `out`.
    IoStatus write_line(ConsoleOutput& out, const CompletedCheck& completed);
    IoStatus write_result(ConsoleOutput& out, const CompletedCheck& completed);
    IoStatus write_time(ConsoleOutput& out, const CompletedCheck& completed);

    ConsoleOutput out_;
    // Reused by every result line and label, so that they allocate nothing once grown.
    StringSink line_;
    std::string label_;
    std::optional<TimeLimits> time_limits_;
    std::size_t name_width_;
    bool concurrent_;
    PlainListing listing_;
};

}  // namespace brimlet::harness
