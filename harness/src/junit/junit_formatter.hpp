#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/sink.hpp"
#include "report/plain_listing.hpp"
#include "report/report_formatter.hpp"

namespace brimlet::harness {

// How a check appears in the report: its testcase's classname and name, unescaped.
struct TestcaseNames {
    std::string class_name;
    std::string test_name;
    friend bool operator==(const TestcaseNames&, const TestcaseNames&) = default;
};

// The class name of a Unit check whose name has no "::": such a check sits at the root
// of its package, and "root" says so.
inline constexpr std::string_view root_class_name = "root";

TestcaseNames testcase_names(const CheckDescriptor& descriptor);

// The JUnit XML document. The suite's start tag carries the totals, so nothing is
// written per check: each result is turned into its testcase element as it arrives, and
// the whole body goes out, on one line, when the run finishes. Keeping the elements
// rather than the results holds no more than the document itself. A listing is the
// plain listing with its summary.
class JunitFormatter final : public ReportFormatter {
public:
    JunitFormatter(Sink& out, bool show_output) noexcept : out_(out), show_output_(show_output), listing_(out, true) {}

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override;
    IoStatus check_started(const SelectedCheck& check) override;
    IoStatus check_timed_out(const SelectedCheck& check) override;
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override;
    Result<bool> run_finished(const RunState& state) override;

    IoStatus discovery_started() override;
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override;
    IoStatus discovery_finished(const DiscoveryCounts& counts) override;

private:
    void append_testcase(std::string& body, const CompletedCheck& completed) const;
    IoStatus write(std::string_view bytes);

    Sink& out_;
    bool show_output_;
    PlainListing listing_;
    std::uint64_t announced_ = 0;
    std::string testcases_;  // the testcase elements, in arrival order
};

}  // namespace brimlet::harness
