#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Compares `actual` with the golden file data/<name>; with BRIMLET_UPDATE_BASELINES=1 the
// file is rewritten instead.
void expect_golden(const std::string& name, const std::string& actual);

struct ToolRun {
    int status = 0;
    std::string output;  // standard output and standard error together
};

// Runs `tool` with the file holding `script` (when not empty) and then the file holding
// `input` as its arguments. Empty when the tool is not installed.
std::optional<ToolRun> run_tool(std::string_view tool, std::string_view script, std::string_view input);

std::string from_hex(std::string_view hex);

// One JSON object as a real parser read it, members in order. Values are tagged by the
// type the parser saw: "s:" + the decoded text, "i:" + an integer, "f:" + a float as
// the parser prints it, "b:true" or "b:false".
using JsonObject = std::vector<std::pair<std::string, std::string>>;

struct JsonLines {
    bool ok = false;
    std::string error;
    std::vector<JsonObject> objects;
};

// Reads `text` as JSON lines with python3: strict UTF-8, one object per line, no
// duplicate keys, no NaN or Infinity, a line feed after the last line. Empty when
// python3 is not installed.
std::optional<JsonLines> parse_json_lines(std::string_view text);

// The value of `key` in `object`, or empty when it has no such member.
std::optional<std::string> member(const JsonObject& object, std::string_view key);

}  // namespace brimlet::harness::testing
