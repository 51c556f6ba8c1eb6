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
std::optional<test_support::ToolRun> xmllint(std::string_view text);

}  // namespace brimlet::harness::testing
