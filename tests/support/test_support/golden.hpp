#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <brimlet/source_location.hpp>

namespace brimlet::test_support {

// The one comparer of every golden-file test. `golden` is relative to the test's working
// directory (each test program runs in its own source folder).
// - With BRIMLET_UPDATE_GOLDEN=1 (exactly "1") the golden file is rewritten with
//   `actual` instead, and the test passes.
// - Otherwise a golden file that differs, or is missing, fails the test with a message
//   that names the file and shows the differing lines; the actual text is left beside
//   it as <golden>.actual for a diff tool. A match removes a stale .actual file.
// The failure is reported at the caller's line.
void expect_golden(const std::filesystem::path& golden, std::string_view actual,
                   SourceLocation where = SourceLocation::current());

// The same without the test framework: the failure message, or nothing when the text
// matched or was written. `update_setting` is the variable's value (null when unset).
std::optional<std::string> golden_failure(const std::filesystem::path& golden, std::string_view actual,
                                          const char* update_setting);

// Where a mismatch leaves the actual text.
std::filesystem::path actual_path(const std::filesystem::path& golden);

// The lines in which `actual` departs from `expected`, with a little context, as
// "-expected" and "+actual" lines; control characters shown escaped.
std::string line_difference(std::string_view expected, std::string_view actual);

}  // namespace brimlet::test_support
