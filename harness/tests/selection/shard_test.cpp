/*
 * Checks how prepare_run divides a selection among shards by position. The names that
 * select_checks returns for unsharded options are the reference, and every_other picks from them
 * the positions a shard should keep. Those are compared with the check and benchmark lists of the
 * prepared run and with its count of filtered entries. The other tests cover shards with no entry,
 * counts near the 64-bit limit and the seed.
 */
#include "selection/shard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "registries.hpp"
#include "selection/selection.hpp"

namespace brimlet::harness {
namespace {

using namespace testing_registries;

// Steps from index by count, so index 1 of 3 gives positions 1, 4, 7 and so on. The count must not
// be zero, or the loop would not advance, and must stay small enough that the addition cannot
// wrap.
std::vector<std::string> every_other(const std::vector<std::string>& names, std::uint64_t index, std::uint64_t count) {
    std::vector<std::string> kept;
    for (std::uint64_t i = index; i < names.size(); i += count) kept.push_back(names[i]);
    return kept;
}

// Takes the options by value, so one set of options can be reused for each shard without carrying
// over the previous one.
RunOptions sharded(RunOptions options, std::uint64_t index, std::uint64_t count) {
    options.shard = Shard{index, count, std::nullopt};
    return options;
}

bool is_bench_name(const std::string& name) { return name.rfind("bench_", 0) == 0; }

// Every count from 1 to past the size of the selection, with the benchmarks run as
// benchmarks (two lists) and as checks (one list), and with skips in front: each shard
// keeps its positions of the selection in order, the shards are disjoint, and together
// they are the whole selection.
TEST(Shards, SplitTheSelectionByPosition) {
    RunOptions benchmarks_apart;
    benchmarks_apart.run_benchmarks = true;
    RunOptions skipping_some;
    skipping_some.skip = {"ignored_slow", "zeta"};
    for (const RunOptions& options : {RunOptions{}, benchmarks_apart, skipping_some}) {
        const std::vector<std::string> whole = names_of(select_checks(options, mixed_registry));
        // With at least five names, even the last of five shards has a position to keep, so no
        // comparison below is between empty lists alone.
        ASSERT_GE(whole.size(), 5u);
        for (std::uint64_t count = 1; count <= 5; ++count) {
            std::vector<std::string> seen;
            for (std::uint64_t index = 0; index < count; ++index) {
                const PreparedRun run = prepare_run(sharded(options, index, count), mixed_registry);
                std::vector<std::string> checks;
                std::vector<std::string> benchmarks;
                for (const std::string& name : every_other(whole, index, count)) {
                    (options.run_benchmarks && is_bench_name(name) ? benchmarks : checks).push_back(name);
                }
                EXPECT_EQ(checks, names_of(run.checks)) << "shard " << index << " of " << count;
                EXPECT_EQ(benchmarks, names_of(run.benchmarks)) << "shard " << index << " of " << count;
                // What a shard leaves to the others counts as filtered out, together with what the
                // options themselves dropped.
                EXPECT_EQ(mixed_registry.size() - checks.size() - benchmarks.size(), run.filtered_out);
                for (const auto* list : {&run.checks, &run.benchmarks}) {
                    for (const std::string& name : names_of(*list)) seen.push_back(name);
                }
            }
            // The shards interleave, so the names are gathered out of order and sorted first. The
            // reference is not sorted here, so this relies on the selection of mixed_registry
            // already being in name order. A name kept twice or lost makes the lists differ.
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(whole, seen) << count << " shards";
        }
    }
}

TEST(Shards, BenchmarksKeepTheirListAndFill) {
    RunOptions options;
    options.run_benchmarks = true;
    // Positions in the selection: alpha_plain 0, bench_decode 1, bench_encode_ignored 2, ...
    const PreparedRun run = prepare_run(sharded(options, 1, 2), mixed_registry);
    // Shard 1 of 2 keeps the odd positions: 1 is a benchmark, and 3, 5 and 7 are the checks
    // expected below.
    EXPECT_EQ(std::vector<std::string>({"bench_decode"}), names_of(run.benchmarks));
    // Must stop the test on failure, because front() on an empty vector is undefined.
    ASSERT_EQ(1u, run.benchmarks.size());
    EXPECT_EQ(NameFill::PadRight, run.benchmarks.front().fill);
    EXPECT_EQ(std::vector<std::string>({"ignored_flaky", "ignored_that_panics", "panics_with_message"}),
              names_of(run.checks));
}

TEST(Shards, MoreShardsThanChecksLeaveSomeEmpty) {
    const PreparedRun first = prepare_run(sharded({}, 0, 7), program_registry);
    EXPECT_EQ(std::vector<std::string>({"scheduler_backoff_grows_delay_with_caps"}), names_of(first.checks));
    const PreparedRun last = prepare_run(sharded({}, 6, 7), program_registry);
    // Position 6 lies past the three entries of program_registry, so nothing is kept and all three
    // count as filtered out.
    EXPECT_TRUE(last.checks.empty());
    EXPECT_EQ(3u, last.filtered_out);
}

// A stride of the count would wrap around near the top of the 64-bit range.
TEST(Shards, HugeCountsKeepOnlyTheirOwnPosition) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // Stepping from 1 by 2^64 - 1 would wrap to position 0 and wrongly keep the first check as
    // well.
    EXPECT_EQ(std::vector<std::string>({"scheduler_tests_adapts_interval_and_runtime_exposes_sync_health"}),
              names_of(prepare_run(sharded({}, 1, top), program_registry).checks));
    EXPECT_TRUE(prepare_run(sharded({}, top - 1, top), program_registry).checks.empty());
}

// The seed is given here, so the run has to report it unchanged although it holds just one shard
// of the entries.
TEST(Shards, TheSeedIsTheSameInEveryShard) {
    RunOptions options;
    options.shuffle_seed = 42;
    EXPECT_EQ(std::optional<std::uint64_t>(42), prepare_run(sharded(options, 1, 3), program_registry).seed);
}

}  // namespace
}  // namespace brimlet::harness
