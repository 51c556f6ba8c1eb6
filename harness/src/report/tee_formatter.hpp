#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "report/report_formatter.hpp"

namespace brimlet::harness {

// Hands every event of a run to the console's format first and then to a second format
// that writes elsewhere, such as the JUnit document a test runner asks for. The console
// sees exactly the calls it would see alone, so its report does not change; the first
// output error of either ends the run. A listing goes to the console's format only.
class TeeFormatter final : public ReportFormatter {
public:
    TeeFormatter(std::unique_ptr<ReportFormatter> console, std::unique_ptr<ReportFormatter> copy) noexcept
        : console_(std::move(console)), copy_(std::move(copy)) {}

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    std::unique_ptr<ReportFormatter> console_;
    std::unique_ptr<ReportFormatter> copy_;
};

}  // namespace brimlet::harness
