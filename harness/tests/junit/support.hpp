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
    // The count given to run_started; the number of results when empty (fail-fast
    // reports fewer results than it announced).
    std::optional<std::uint64_t> announced;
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

// Runs `tool` (a program and its options) with the file holding `script` (when not
// empty) and then the file holding `input` as its arguments. Empty when the tool is not installed.
std::optional<ToolRun> run_tool(std::string_view tool, std::string_view script, std::string_view input);

std::string from_hex(std::string_view hex);

// An element as a real parser read it, in document order: its name, its attributes in
// order, and its text up to the first child when it has any.
struct XmlElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::optional<std::string> text;
};

struct XmlDocument {
    bool ok = false;
    std::string error;
    std::vector<XmlElement> elements;
};

// Reads `text` with python3's XML parser. Empty when python3 is not installed.
std::optional<XmlDocument> parse_xml(std::string_view text);

// Whether xmllint finds `text` well-formed, with its complaint when not. Empty when
// xmllint is not installed.
std::optional<ToolRun> xmllint(std::string_view text);

}  // namespace brimlet::harness::testing
