#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/sink.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

class JsonLine;

// The JSON event stream: one object per line, each written with a single write and
// flushed, so other output of the process never splits a line. Every line is built from
// its event's arguments alone; the formatter keeps no state between events.
class JsonFormatter final : public ReportFormatter {
public:
    JsonFormatter(Sink& out, bool show_output) noexcept : out_(out), show_output_(show_output) {}

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    IoStatus emit(const JsonLine& line);

    Sink& out_;
    bool show_output_;
};

}  // namespace brimlet::harness
