/*
 * Checks which registry entries a set of options selects and how a run is prepared from them. The
 * table rows go through select_checks, and those for the program's registry also through
 * prepare_run, which must choose the same entries and adds the count left out, the benchmark split
 * and the shuffle seed. Names are compared in registry order. Other tests show that a selection
 * points into the registry and clears ignore flags only in its own results.
 */
#include "selection/selection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "registries.hpp"

namespace brimlet::harness {
namespace {

using namespace testing_registries;

// The three names in registry order, which is the order a selection must keep whatever the order
// of the filters.
const std::string backoff = "scheduler_backoff_grows_delay_with_caps";
const std::string interval = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
const std::string stale = "sync_status_policy_only_marks_stale_after_12_hours";

// One row for the program's registry. `filtered_out` and the size of `selected` add up to three,
// the size of that registry.
struct SelectionCase {
    const char* label;
    RunOptions options;
    std::vector<std::string> selected;
    std::uint64_t filtered_out;
};

// `exact` applies to filters and skips alike: names must then be equal to the given text and not
// merely contain it.
RunOptions filtered(std::vector<std::string> filters, bool exact = false) {
    RunOptions options;
    options.filters = std::move(filters);
    options.exact = exact;
    return options;
}

// A skip wins over a filter that matches the same name. With filter `scheduler` and skip
// `backoff`, two names pass the filter, one of them is dropped, and two of the three count as
// filtered out.
RunOptions skipping(std::vector<std::string> filters, std::vector<std::string> skip, bool exact = false) {
    RunOptions options = filtered(std::move(filters), exact);
    options.skip = std::move(skip);
    return options;
}

RunOptions with_mode(IgnoredMode mode) {
    RunOptions options;
    options.ignored_mode = mode;
    return options;
}

TEST(Selection, ChoosesTheProgramsChecksByFiltersSkipsAndModes) {
    RunOptions no_panics;
    no_panics.exclude_should_panic = true;
    // The program's registry has no benchmarks. Turning checks off must not drop its entries: the
    // row expects all three selected and none filtered out.
    RunOptions bench_only;
    bench_only.run_benchmarks = true;
    bench_only.run_checks = false;

    // Entries dropped by the ignored mode count as filtered out too: none of the three is ignored,
    // so the `only ignored` row expects 3.
    const SelectionCase cases[] = {
        {"no options", {}, {backoff, interval, stale}, 0},
        {"substring of two names", filtered({"scheduler"}), {backoff, interval}, 1},
        {"substring of one name", filtered({"stale"}), {stale}, 2},
        {"two filters keep registry order", filtered({"stale", "backoff"}), {backoff, stale}, 1},
        {"a name matched by two filters once", filtered({"sched", "scheduler_b"}), {backoff, interval}, 1},
        {"case matters", filtered({"Scheduler"}), {}, 3},
        {"exact needs the whole name", filtered({"scheduler"}, true), {}, 3},
        {"exact whole name", filtered({stale}, true), {stale}, 2},
        {"no prefix match when exact", filtered({stale + "_"}, true), {}, 3},
        {"empty filter matches all", filtered({""}), {backoff, interval, stale}, 0},
        {"empty filter exact matches none", filtered({""}, true), {}, 3},
        {"skip", skipping({}, {"scheduler"}), {stale}, 2},
        {"filter and skip both match", skipping({"scheduler"}, {"backoff"}), {interval}, 2},
        {"skip that matches nothing", skipping({}, {"nothing"}), {backoff, interval, stale}, 0},
        {"exact skip of a substring", skipping({}, {"scheduler"}, true), {backoff, interval, stale}, 0},
        {"exact skip of a whole name", skipping({}, {backoff}, true), {interval, stale}, 1},
        {"empty skip drops everything", skipping({}, {""}), {}, 3},
        {"only ignored", with_mode(IgnoredMode::Only), {}, 3},
        {"include ignored", with_mode(IgnoredMode::Include), {backoff, interval, stale}, 0},
        {"exclude should-panic", no_panics, {backoff, interval, stale}, 0},
        {"bench alone", bench_only, {backoff, interval, stale}, 0},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(names_of(select_checks(c.options, program_registry)), c.selected);
        // The same options go through the full preparation, so the two functions cannot drift
        // apart in what they choose.
        const PreparedRun run = prepare_run(c.options, program_registry);
        EXPECT_EQ(names_of(run.checks), c.selected);
        EXPECT_TRUE(run.benchmarks.empty());
        EXPECT_EQ(run.filtered_out, c.filtered_out);
    }
}

// One row for the mixed registry. `still_ignored` lists the selected entries whose own flag
// remains set, which tells clearing a flag apart from selecting the entry.
struct MixedCase {
    const char* label;
    RunOptions options;
    std::vector<std::string> selected;
    std::vector<std::string> still_ignored;
};

TEST(Selection, AppliesShouldPanicAndIgnoredModesAfterTheFilters) {
    RunOptions no_panics;
    no_panics.exclude_should_panic = true;
    // Of the four ignored entries, `ignored_that_panics` is removed by the should-panic option,
    // which leaves three.
    RunOptions only_without_panics = with_mode(IgnoredMode::Only);
    only_without_panics.exclude_should_panic = true;
    // The filters match `bench_decode`, `bench_encode_ignored` and `ignored_slow`; the mode then
    // drops `bench_decode`, which is not ignored.
    RunOptions only_matching = with_mode(IgnoredMode::Only);
    only_matching.filters = {"slow", "bench"};

    const MixedCase cases[] = {
        {"normal keeps ignored entries flagged",
         {},
         {"alpha_plain", "bench_decode", "bench_encode_ignored", "ignored_flaky", "ignored_slow",
          "ignored_that_panics", "panics_plainly", "panics_with_message", "zeta_plain"},
         {"bench_encode_ignored", "ignored_flaky", "ignored_slow", "ignored_that_panics"}},
        {"include clears every flag",
         with_mode(IgnoredMode::Include),
         {"alpha_plain", "bench_decode", "bench_encode_ignored", "ignored_flaky", "ignored_slow",
          "ignored_that_panics", "panics_plainly", "panics_with_message", "zeta_plain"},
         {}},
        {"only keeps the ignored entries and clears them",
         with_mode(IgnoredMode::Only),
         {"bench_encode_ignored", "ignored_flaky", "ignored_slow", "ignored_that_panics"},
         {}},
        {"should-panic of both kinds excluded",
         no_panics,
         {"alpha_plain", "bench_decode", "bench_encode_ignored", "ignored_flaky", "ignored_slow", "zeta_plain"},
         {"bench_encode_ignored", "ignored_flaky", "ignored_slow"}},
        {"should-panic excluded before only",
         only_without_panics,
         {"bench_encode_ignored", "ignored_flaky", "ignored_slow"},
         {}},
        {"filters before only", only_matching, {"bench_encode_ignored", "ignored_slow"}, {}},
    };
    for (const MixedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<SelectedCheck> selected = select_checks(c.options, mixed_registry);
        EXPECT_EQ(names_of(selected), c.selected);
        std::vector<std::string> flagged;
        for (const SelectedCheck& check : selected) {
            if (check.ignored()) flagged.emplace_back(check.descriptor->name);
            // Padding a name is a matter for prepare_run; a bare selection leaves benchmarks
            // unpadded as well.
            EXPECT_EQ(check.fill, NameFill::None) << check.descriptor->name;
        }
        EXPECT_EQ(flagged, c.still_ignored);
    }
}

TEST(Selection, RefersToTheRegistrysDescriptorsAndChangesOnlyTheIgnoreFlag) {
    const std::vector<SelectedCheck> selected = select_checks(with_mode(IgnoredMode::Include), mixed_registry);
    // Stops on a size mismatch, since the loop below indexes both lists with the same `i`.
    ASSERT_EQ(selected.size(), mixed_registry.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        SCOPED_TRACE(std::string{mixed_registry[i].name});
        // Addresses are compared, not contents: a selection holds pointers into the registry, so
        // the registry must outlive it.
        EXPECT_EQ(selected[i].descriptor, &mixed_registry[i]);
        EXPECT_FALSE(selected[i].ignored());
    }
    // With default options the selection's own flag starts out equal to the descriptor's.
    for (const SelectedCheck& check : select_checks({}, mixed_registry)) {
        EXPECT_EQ(check.ignored(), check.descriptor->ignore) << check.descriptor->name;
    }
    // Index 3 is `ignored_flaky`, whose flag was cleared in the Include selection above. Its
    // descriptor still has both the flag and the message.
    EXPECT_TRUE(mixed_registry[3].ignore) << "the registry itself is never changed";
    EXPECT_EQ(mixed_registry[3].ignore_message, std::optional<std::string_view>{"flaky on loaded machines"});
}

TEST(PrepareRun, KeepsBenchmarksInPlaceAsChecksUnlessTheyRunAsBenchmarks) {
    // With default options benchmarks are not split off, so all nine entries stay in `checks`.
    const PreparedRun run = prepare_run({}, mixed_registry);
    EXPECT_EQ(names_of(run.checks), names_of(select_checks({}, mixed_registry)));
    EXPECT_TRUE(run.benchmarks.empty());
    EXPECT_EQ(run.filtered_out, 0u);
    for (const SelectedCheck& check : run.checks) {
        EXPECT_EQ(check.fill, NameFill::None) << check.descriptor->name;
    }
    // The run loop tells a benchmark run as a check by its slot.
    EXPECT_TRUE(is_benchmark(*run.checks[1].descriptor));
    // Indexes 1 and 2 are the two benchmarks and index 0 is a plain test, so these checks depend
    // on the order of `mixed_registry`.
    EXPECT_TRUE(is_benchmark(*run.checks[2].descriptor));
    EXPECT_FALSE(is_benchmark(*run.checks[0].descriptor));
}

TEST(PrepareRun, SplitsBenchmarksOffAndFillsTheirNames) {
    RunOptions options;
    options.run_benchmarks = true;
    // Drops `zeta_plain` alone, which gives the filtered-out count below something to count.
    options.skip = {"zeta"};
    const PreparedRun run = prepare_run(options, mixed_registry);
    EXPECT_EQ(names_of(run.checks),
              (std::vector<std::string>{"alpha_plain", "ignored_flaky", "ignored_slow", "ignored_that_panics",
                                        "panics_plainly", "panics_with_message"}));
    EXPECT_EQ(names_of(run.benchmarks), (std::vector<std::string>{"bench_decode", "bench_encode_ignored"}));
    for (const SelectedCheck& check : run.checks) EXPECT_EQ(check.fill, NameFill::None) << check.descriptor->name;
    for (const SelectedCheck& check : run.benchmarks) {
        // Entries that run as benchmarks ask for padding on the right; those left in `checks` ask
        // for none.
        EXPECT_EQ(check.fill, NameFill::PadRight) << check.descriptor->name;
    }
    EXPECT_TRUE(run.benchmarks[1].ignored()) << "a benchmark keeps its ignore flag in normal mode";
    // Nine entries less six checks and two benchmarks leaves one. Counting against `checks` alone
    // would give three.
    EXPECT_EQ(run.filtered_out, 1u) << "counted over both lists";
}

TEST(PrepareRun, SettlesTheSeedButLeavesTheOrderToTheRun) {
    RunOptions options;
    // A seed is enough by itself: `shuffle` stays at its default and the seed is still passed on,
    // while the names keep registry order.
    options.shuffle_seed = 5;
    const PreparedRun seeded = prepare_run(options, program_registry);
    EXPECT_EQ(seeded.seed, std::optional<std::uint64_t>{5});
    EXPECT_EQ(names_of(seeded.checks), (std::vector<std::string>{backoff, interval, stale}));

    // With neither a seed nor `shuffle` there is no seed at all, which differs from a seed of
    // zero.
    EXPECT_EQ(prepare_run({}, program_registry).seed, std::nullopt);

    RunOptions from_clock;
    from_clock.shuffle = true;
    // A fixed clock makes the derived seed predictable. The seed is the time since the epoch in
    // nanoseconds: 1,700,000,000 seconds times 1,000,000,000, which fits in 64 bits.
    const auto fixed = [] { return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}}; };
    EXPECT_EQ(prepare_run(from_clock, program_registry, fixed).seed,
              std::optional<std::uint64_t>{1'700'000'000'000'000'000ULL});
}

}  // namespace
}  // namespace brimlet::harness
