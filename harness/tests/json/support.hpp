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
