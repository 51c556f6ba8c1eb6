#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Each format's tests reach the shared scripted run, golden files and tools through here.
#include "test_support/golden.hpp"
#include "test_support/harness/scripted_run.hpp"
#include "test_support/tools.hpp"

namespace brimlet::harness::testing {

using test_support::ToolRun;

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

// Whether xmllint finds `text` valid against the schema of the report file for CI
// (ci_junit.xsd in the test folder), with its complaint when not.
std::optional<ToolRun> xmllint_schema(std::string_view text);

}  // namespace brimlet::harness::testing
