#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <brimlet/check.hpp>

namespace brimlet::harness {

using Nanos = std::chrono::nanoseconds;

enum class IgnoredMode { Normal, Include, Only };
enum class ColorChoice { Auto, Always, Never };
enum class ReportFormat { Pretty, Terse, Json, Junit };

// A check's time counts as a warning at `warn` or more, as critical at `critical` or more.
struct TimeThreshold {
    Nanos warn{};
    Nanos critical{};
    friend bool operator==(const TimeThreshold&, const TimeThreshold&) = default;
};

struct TimeLimits {
    bool ensure_time = false;
    TimeThreshold unit;
    TimeThreshold integration;
    TimeThreshold doc;
    friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

// The threshold of a check by its kind; Unknown is fixed at 60 s and 120 s.
TimeThreshold threshold_for(const TimeLimits& limits, CheckKind kind) noexcept;

// One of `count` runs that split a selection between them: the selected entry at
// position i belongs to shard i mod count.
struct Shard {
    std::uint64_t index = 0;
    std::uint64_t count = 1;
    // Touched when the run starts, to tell the runner that the split was understood.
    std::optional<std::string> status_file;
    friend bool operator==(const Shard&, const Shard&) = default;
};

// The settings of one run: built once from the command line and the environment, then
// read-only.
struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;  // the free arguments, in order
    bool exact = false;
    std::vector<std::string> skip;  // each --skip, in order
    IgnoredMode ignored_mode = IgnoredMode::Normal;
    bool exclude_should_panic = false;
    bool run_checks = true;       // false only for --bench without --test
    bool run_benchmarks = false;  // --bench
    bool force_run_in_process = false;  // accepted; every check runs in-process anyway
    bool fail_fast = false;
    bool no_capture = false;
    bool show_output = false;
    ColorChoice color = ColorChoice::Auto;
    ReportFormat format = ReportFormat::Pretty;
    std::optional<std::string> logfile;
    std::optional<std::uint64_t> test_threads;  // at least 1 when present
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<TimeLimits> time_limits;  // present with --report-time or --ensure-time
    std::optional<Shard> shard;             // from the shard settings; a listing is never split
};

}  // namespace brimlet::harness
