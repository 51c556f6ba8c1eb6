#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console_output.hpp"
#include "report/plain_listing.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// The quiet console report: one character per passed or ignored check, rows of at most
// 87 ended by a progress marker, a line of its own per failure, then the summary.
// Never shows execution times.
class TerseFormatter final : public ReportFormatter {
public:
    TerseFormatter(ConsoleOutput out, std::size_t name_width, bool concurrent) noexcept;

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    IoStatus write_short_result(std::string_view character, Color color);
    IoStatus write_failure_line(const SelectedCheck& check);
    IoStatus write_progress();

    ConsoleOutput out_;
    std::string label_;  // reused by every label
    std::size_t name_width_;
    bool concurrent_;
    std::uint64_t results_written_ = 0;  // as a character or a failure line
    std::uint64_t column_ = 0;           // result characters since the line began
    std::uint64_t announced_total_ = 0;
    PlainListing listing_;
};

}  // namespace brimlet::harness
