/*
 * Runs list_checks over small fixed registries and compares what reaches the report formatter and
 * the optional log file. Some tests let the formatter and the log sink write into one shared
 * journal, which shows the order of calls across both; others keep the exact bytes in memory. For
 * a selected entry the report hears of it first, then the log gets its line and a flush, and the
 * results expected after an output error rest on that order. The log is opened before discovery
 * starts, so a log that cannot be opened leaves the report empty.
 */
#include "selection/listing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "registries.hpp"
#include "report/plain_listing.hpp"
#include "test_support/files.hpp"
#include "test_support/golden.hpp"
#include "test_support/harness/recording_formatter.hpp"
#include "test_support/harness/recording_sink.hpp"

namespace brimlet::harness {
namespace {

using namespace testing_registries;
using test_support::read_file;

// What the formatter heard, which log file was opened and what was written to it, in
// the order it happened.
using Journal = std::vector<std::string>;

// The discovery operations of the pretty, terse and junit formats.
class PlainFormatter final : public ReportFormatter {
public:
    // With `with_summary` false the closing counts are left out, as the terse cases expect; the
    // entry lines are the same either way.
    PlainFormatter(Sink& out, bool with_summary) : listing_(out, with_summary) {}

    // The run operations only satisfy the interface. They report success and write nothing, so the
    // bytes in the sink come from the discovery operations below.
    IoStatus run_started(std::uint64_t, std::optional<std::uint64_t>) override { return std::nullopt; }
    IoStatus check_started(const SelectedCheck&) override { return std::nullopt; }
    IoStatus check_timed_out(const SelectedCheck&) override { return std::nullopt; }
    IoStatus check_finished(const CompletedCheck&, const RunState&) override { return std::nullopt; }
    Result<bool> run_finished(const RunState&) override { return true; }

    // Writes no header: the expected texts begin directly with the first entry, or with the
    // summary when nothing matches.
    IoStatus discovery_started() override { return std::nullopt; }
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override {
        return listing_.entry(descriptor, type_word);
    }
    // Forwarded even when the summary is off; `listing_` then adds nothing, so a terse listing
    // that matches no check stays empty.
    IoStatus discovery_finished(const DiscoveryCounts& counts) override { return listing_.summary(counts); }

private:
    PlainListing listing_;
};

// A log file whose bytes the test keeps after the listing has closed it.
class ForwardingSink final : public Sink {
public:
    // The opener gives its sink away as a unique_ptr, so the test could not read the bytes from it
    // afterwards. This wrapper can be destroyed while `target` lives on; `target` must outlive it.
    explicit ForwardingSink(StringSink& target) : target_(target) {}
    IoStatus write(std::string_view bytes) override { return target_.write(bytes); }
    IoStatus flush() override { return target_.flush(); }

private:
    StringSink& target_;
};

// The returned opener notes the path in the journal and hands back a sink that records into the
// same journal, so log writes and formatter calls form one sequence. The journal is captured by
// reference and has to outlive both the opener and the sink.
LogOpener journal_opener(Journal& journal) {
    return [&journal](const std::string& path) -> Result<std::unique_ptr<Sink>> {
        journal.push_back("open " + path);
        return std::unique_ptr<Sink>(std::make_unique<testing::RecordingSink>(journal));
    };
}

// The path is ignored, so a test may name any log file and nothing is created on disk.
LogOpener forwarding_opener(StringSink& target) {
    return [&target](const std::string&) -> Result<std::unique_ptr<Sink>> {
        return std::unique_ptr<Sink>(std::make_unique<ForwardingSink>(target));
    };
}

// An empty IoStatus means success. Comparing text makes a failed expectation print the description
// of the error.
std::string status_text(const IoStatus& status) { return status ? describe(*status) : "ok"; }

// One row of the journal test. `registry` points to a vector that must outlive the row, and
// `expected` is the whole journal, so an extra call fails as surely as a missing one.
struct ListingCase {
    const char* label;
    const std::vector<CheckDescriptor>* registry;
    RunOptions options;
    Journal expected;
};

TEST(Listing, ListsTheSelectionInRegistryOrderWithTypesAndCounts) {
    // `program_registry` is an array while ListingCase points to a vector, so the descriptors are
    // copied into one that outlives the cases.
    const std::vector<CheckDescriptor> program(program_registry.begin(), program_registry.end());

    RunOptions logged_and_seeded;
    logged_and_seeded.logfile = "checks.log";
    logged_and_seeded.shuffle_seed = 5;  // reorders these three in a run
    logged_and_seeded.shuffle = true;

    // The filters match substrings, so `bench` and `alpha` pick three entries. Turning checks off
    // and benchmarks on changes neither that choice nor the type words: one test, two benchmarks,
    // one of the three still ignored, 1/2/1.
    RunOptions benchmarks_requested;
    benchmarks_requested.logfile = "bench.log";
    benchmarks_requested.filters = {"bench", "alpha"};
    benchmarks_requested.run_benchmarks = true;
    benchmarks_requested.run_checks = false;

    // The filter leaves the four entries with `ignored` in their names. Their flags are cleared
    // before the counting, so the last figure is 0 and not 4.
    RunOptions include;
    include.ignored_mode = IgnoredMode::Include;
    include.filters = {"ignored"};

    // No filter here: the mode itself drops the five entries that are not ignored and ends with
    // the same 3/1/0.
    RunOptions only;
    only.ignored_mode = IgnoredMode::Only;

    // With nothing selected the log is still opened, and discovery still starts and finishes.
    RunOptions nothing;
    nothing.filters = {"no such check"};
    nothing.logfile = "empty.log";

    // `discovery_finished` shows tests, benchmarks and ignored entries in that order. The mixed
    // registry has seven tests and two benchmarks, and four of these nine are ignored, hence
    // 7/2/4.
    const ListingCase cases[] = {
        {"every kind of entry",
         &mixed_registry,
         {},
         {"discovery_started", "check_discovered alpha_plain test", "check_discovered bench_decode benchmark",
          "check_discovered bench_encode_ignored benchmark", "check_discovered ignored_flaky test", "check_discovered ignored_slow test",
          "check_discovered ignored_that_panics test", "check_discovered panics_plainly test", "check_discovered panics_with_message test",
          "check_discovered zeta_plain test", "discovery_finished 7/2/4"}},
        {"a seed does not shuffle a listing",
         &program,
         logged_and_seeded,
         {"open checks.log", "discovery_started", "check_discovered scheduler_backoff_grows_delay_with_caps test",
          "write test scheduler_backoff_grows_delay_with_caps\n", "flush",
          "check_discovered scheduler_tests_adapts_interval_and_runtime_exposes_sync_health test",
          "write test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\n", "flush",
          "check_discovered sync_status_policy_only_marks_stale_after_12_hours test",
          "write test sync_status_policy_only_marks_stale_after_12_hours\n", "flush", "discovery_finished 3/0/0"}},
        {"benchmarks stay benchmarks whatever --bench says",
         &mixed_registry,
         benchmarks_requested,
         {"open bench.log", "discovery_started", "check_discovered alpha_plain test", "write test alpha_plain\n", "flush",
          "check_discovered bench_decode benchmark", "write benchmark bench_decode\n", "flush", "check_discovered bench_encode_ignored benchmark",
          "write benchmark bench_encode_ignored\n", "flush", "discovery_finished 1/2/1"}},
        {"include clears the flags it counts",
         &mixed_registry,
         include,
         {"discovery_started", "check_discovered bench_encode_ignored benchmark", "check_discovered ignored_flaky test", "check_discovered ignored_slow test",
          "check_discovered ignored_that_panics test", "discovery_finished 3/1/0"}},
        {"only clears the flags it counts",
         &mixed_registry,
         only,
         {"discovery_started", "check_discovered bench_encode_ignored benchmark", "check_discovered ignored_flaky test", "check_discovered ignored_slow test",
          "check_discovered ignored_that_panics test", "discovery_finished 3/1/0"}},
        {"nothing selected",
         &mixed_registry,
         nothing,
         {"open empty.log", "discovery_started", "discovery_finished 0/0/0"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.label);
        Journal journal;
        testing::RecordingFormatter formatter(journal);
        // The opener is passed for each row, but rows without a logfile expect no `open` entry: it
        // must not be called for them.
        EXPECT_EQ(status_text(list_checks(c.options, *c.registry, formatter, journal_opener(journal))), "ok");
        EXPECT_EQ(journal, c.expected);
    }
}

TEST(Listing, WritesThePlainFormsOfTheProgramsChecks) {
    // Matching is case-sensitive and the registry's names are in lower case, so the capital S
    // selects nothing.
    RunOptions none_match;
    none_match.filters = {"Scheduler"};
    struct Case {
        const char* label;
        RunOptions options;
        bool with_summary;
        std::string expected;
    };
    // The blank line before the counts belongs to a listing that has entries; with no match the
    // summary stands alone.
    const Case cases[] = {
        {"pretty",
         {},
         true,
         "scheduler_backoff_grows_delay_with_caps: test\n"
         "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test\n"
         "sync_status_policy_only_marks_stale_after_12_hours: test\n"
         "\n"
         "3 tests, 0 benchmarks\n"},
        {"terse",
         {},
         false,
         "scheduler_backoff_grows_delay_with_caps: test\n"
         "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test\n"
         "sync_status_policy_only_marks_stale_after_12_hours: test\n"},
        {"pretty, nothing matches", none_match, true, "0 tests, 0 benchmarks\n"},
        {"terse, nothing matches", none_match, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StringSink out;
        PlainFormatter formatter(out, c.with_summary);
        EXPECT_EQ(status_text(list_checks(c.options, program_registry, formatter)), "ok");
        EXPECT_EQ(out.text, c.expected);
    }
}

// The two outputs differ in form: the report puts the name before the type, the log the type
// before the name. Each therefore has its own stored file.
TEST(Listing, MatchesTheStoredPrettyListingOfEveryKindOfEntry) {
    RunOptions options;
    options.logfile = "mixed.log";
    StringSink out;
    StringSink log;
    PlainFormatter formatter(out, true);
    // Stops on an error, since comparing partial output with the stored files would only hide the
    // cause.
    ASSERT_EQ(status_text(list_checks(options, mixed_registry, formatter, forwarding_opener(log))), "ok");
    test_support::expect_golden("data/mixed_listing.txt", out.text);
    test_support::expect_golden("data/mixed_listing.log", log.text);
}

// Passes no opener, so the default one is exercised on a real file.
TEST(Listing, EmptiesAnExistingLogFileBeforeListing) {
    const std::string path = ::testing::TempDir() + "selection_listing.log";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the listing opens the file. If the log were opened for appending, that text would still
    // stand in front of the three lines.
    std::ofstream(path) << "left over from an earlier run, longer than what the listing writes\n";
    RunOptions options;
    options.logfile = path;
    StringSink out;
    PlainFormatter formatter(out, true);
    ASSERT_EQ(status_text(list_checks(options, program_registry, formatter)), "ok");
    EXPECT_EQ(read_file(path),
              "test scheduler_backoff_grows_delay_with_caps\n"
              "test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\n"
              "test sync_status_policy_only_marks_stale_after_12_hours\n");
    std::remove(path.c_str());
}

TEST(Listing, ListsNothingWhenTheLogFileCannotBeCreated) {
    RunOptions options;
    StringSink out;
    PlainFormatter formatter(out, true);

    // The test does not create this directory, so opening the file fails with ENOENT, which is
    // reported as the kind NotFound.
    options.logfile = ::testing::TempDir() + "no_such_directory/listing.log";
    const IoStatus missing = list_checks(options, program_registry, formatter);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, OutputError::Kind::NotFound);
    EXPECT_EQ(missing->code, ENOENT);

    options.logfile = "denied.log";
    // An opener that refuses by itself makes the result independent of the machine's file
    // permissions. Its error must come back from list_checks unchanged.
    const IoStatus denied = list_checks(options, program_registry, formatter,
                                        [](const std::string&) -> Result<std::unique_ptr<Sink>> {
                                            return OutputError::from_errno(EACCES);
                                        });
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(describe(*denied), describe(OutputError::from_errno(EACCES)));
    // `out` served both attempts, so this one check shows that neither wrote an entry or even a
    // summary.
    EXPECT_EQ(out.text, "");
}

TEST(Listing, KeepsWhatWasWrittenBeforeAnOutputError) {
    const std::string first_line = "scheduler_backoff_grows_delay_with_caps: test\n";
    RunOptions options;
    options.logfile = "listing.log";

    // The report fails inside the second entry: the log has only the first.
    StringSink out;
    // The first line is 46 bytes long, so the sink takes 56: the whole first entry and the ten
    // characters `scheduler_` of the second.
    out.fail_after = first_line.size() + 10;
    StringSink log;
    PlainFormatter failing_report(out, true);
    // An entry goes to the report before the log, so the error returns before the second log line
    // is begun.
    const IoStatus report_error = list_checks(options, program_registry, failing_report, forwarding_opener(log));
    ASSERT_TRUE(report_error.has_value());
    // The code this sink gives when the test sets no `error` of its own.
    EXPECT_EQ(report_error->code, 28);
    EXPECT_EQ(out.text, first_line + "scheduler_");
    EXPECT_EQ(log.text, "test scheduler_backoff_grows_delay_with_caps\n");

    // The log fails inside its second line: the report has two entries and no summary.
    StringSink report;
    StringSink failing_log;
    // The first log line takes 45 bytes: five for the type and space, 39 for the name, one for the
    // newline. That leaves five for the second line, which ends after its type word and space.
    failing_log.fail_after = 50;
    // A different error from the one above, so the result can be traced to the log's sink.
    failing_log.error = OutputError::from_errno(EPIPE);
    PlainFormatter formatter(report, true);
    const IoStatus log_error = list_checks(options, program_registry, formatter, forwarding_opener(failing_log));
    ASSERT_TRUE(log_error.has_value());
    EXPECT_EQ(log_error->kind, OutputError::Kind::BrokenPipe);
    EXPECT_EQ(report.text, first_line + "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test\n");
    EXPECT_EQ(failing_log.text, "test scheduler_backoff_grows_delay_with_caps\ntest ");
}

}  // namespace
}  // namespace brimlet::harness
