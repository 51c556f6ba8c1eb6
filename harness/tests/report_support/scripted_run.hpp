#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome/outcome.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness::testing {

CheckDescriptor descriptor(std::string_view name, CheckKind kind = CheckKind::Integration);
CompletedCheck completed(const CheckDescriptor& descriptor, CheckOutcome outcome, std::string output = {},
                         std::optional<Nanos> exec_time = std::nullopt);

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
};

struct ScriptRun {
    IoStatus error;
    bool ok = false;  // what run_finished returned
};

// Drives `formatter` through `script`, keeping a RunState as the run loop does, and
// stops at the first output error.
ScriptRun drive(ReportFormatter& formatter, const Script& script);

}  // namespace brimlet::harness::testing
