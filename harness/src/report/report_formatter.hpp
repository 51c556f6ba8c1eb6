#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "io/output_error.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

struct DiscoveryCounts {
    std::uint64_t tests = 0;
    std::uint64_t benchmarks = 0;
    std::uint64_t ignored = 0;
};

// One report format. The run loop alone calls it, from the calling thread, in the
// order below; every operation returns the first output error it met.
class ReportFormatter {
public:
    virtual ~ReportFormatter() = default;

    // Once, after selection: the number of checks and benchmarks to run, and the seed
    // when the order was shuffled.
    virtual IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) = 0;
    // Just before a check is launched.
    virtual IoStatus check_started(const SelectedCheck& check) = 0;
    // At most once per check still running 60 s after its start (concurrent runs only).
    virtual IoStatus check_timed_out(const SelectedCheck& check) = 0;
    // When a check's result has arrived; `state` does not count it yet.
    virtual IoStatus check_finished(const CompletedCheck& completed, const RunState& state) = 0;
    // Once at the end; true when the state counts no failure.
    virtual Result<bool> run_finished(const RunState& state) = 0;

    // Listing: once before the first entry.
    virtual IoStatus discovery_started() = 0;
    // Per listed entry; `type_word` is "test" or "benchmark".
    virtual IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) = 0;
    // Once after the last entry.
    virtual IoStatus discovery_finished(const DiscoveryCounts& counts) = 0;
};

}  // namespace brimlet::harness
