#include "selection/listing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "registries.hpp"
#include "report/plain_listing.hpp"

namespace brimlet::harness {
namespace {

using namespace testing_registries;

// Listing calls and log writes in the order they happened.
using Journal = std::vector<std::string>;

class RecordingFormatter final : public ReportFormatter {
public:
    explicit RecordingFormatter(Journal& journal) : journal_(journal) {}

    IoStatus run_started(std::uint64_t, std::optional<std::uint64_t>) override { return unexpected(); }
    IoStatus check_started(const SelectedCheck&) override { return unexpected(); }
    IoStatus check_timed_out(const SelectedCheck&) override { return unexpected(); }
    IoStatus check_finished(const CompletedCheck&, const RunState&) override { return unexpected(); }
    Result<bool> run_finished(const RunState&) override {
        ADD_FAILURE() << "a listing ran";
        return false;
    }

    IoStatus discovery_started() override {
        journal_.push_back("started");
        return std::nullopt;
    }
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override {
        journal_.push_back("entry " + std::string{descriptor.name} + ": " + std::string{type_word});
        return std::nullopt;
    }
    IoStatus discovery_finished(const DiscoveryCounts& counts) override {
        journal_.push_back("finished " + std::to_string(counts.tests) + " tests, " + std::to_string(counts.benchmarks) +
                           " benchmarks, " + std::to_string(counts.ignored) + " ignored");
        return std::nullopt;
    }

private:
    IoStatus unexpected() {
        ADD_FAILURE() << "a listing ran";
        return std::nullopt;
    }
    Journal& journal_;
};

// The discovery operations of the pretty, terse and junit formats.
class PlainFormatter final : public ReportFormatter {
public:
    PlainFormatter(Sink& out, bool with_summary) : listing_(out, with_summary) {}

    IoStatus run_started(std::uint64_t, std::optional<std::uint64_t>) override { return std::nullopt; }
    IoStatus check_started(const SelectedCheck&) override { return std::nullopt; }
    IoStatus check_timed_out(const SelectedCheck&) override { return std::nullopt; }
    IoStatus check_finished(const CompletedCheck&, const RunState&) override { return std::nullopt; }
    Result<bool> run_finished(const RunState&) override { return true; }

    IoStatus discovery_started() override { return std::nullopt; }
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override {
        return listing_.entry(descriptor, type_word);
    }
    IoStatus discovery_finished(const DiscoveryCounts& counts) override { return listing_.summary(counts); }

private:
    PlainListing listing_;
};

// A log file that lands in the journal.
class JournalSink final : public Sink {
public:
    explicit JournalSink(Journal& journal) : journal_(journal) {}
    IoStatus write(std::string_view bytes) override {
        journal_.push_back("log " + std::string{bytes});
        return std::nullopt;
    }
    IoStatus flush() override { return std::nullopt; }

private:
    Journal& journal_;
};

// A log file whose bytes the test keeps after the listing has closed it.
class ForwardingSink final : public Sink {
public:
    explicit ForwardingSink(StringSink& target) : target_(target) {}
    IoStatus write(std::string_view bytes) override { return target_.write(bytes); }
    IoStatus flush() override { return target_.flush(); }

private:
    StringSink& target_;
};

LogOpener journal_opener(Journal& journal) {
    return [&journal](const std::string& path) -> Result<std::unique_ptr<Sink>> {
        journal.push_back("open " + path);
        return std::unique_ptr<Sink>(std::make_unique<JournalSink>(journal));
    };
}

LogOpener forwarding_opener(StringSink& target) {
    return [&target](const std::string&) -> Result<std::unique_ptr<Sink>> {
        return std::unique_ptr<Sink>(std::make_unique<ForwardingSink>(target));
    };
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stored text of a golden file under data/, rewritten with `actual` instead when
// BRIMLET_UPDATE_BASELINES=1.
std::string golden(const std::string& name, const std::string& actual) {
    const std::string path = "data/" + name;
    const char* update = std::getenv("BRIMLET_UPDATE_BASELINES");
    if (update != nullptr && std::string_view{update} == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return actual;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) ADD_FAILURE() << "missing golden file " << path << " (set BRIMLET_UPDATE_BASELINES=1 to create it)";
    return read_file(path);
}

std::string status_text(const IoStatus& status) { return status ? describe(*status) : "ok"; }

struct ListingCase {
    const char* label;
    const std::vector<CheckDescriptor>* registry;
    RunOptions options;
    Journal expected;
};

TEST(Listing, ListsTheSelectionInRegistryOrderWithTypesAndCounts) {
    const std::vector<CheckDescriptor> program(program_registry.begin(), program_registry.end());

    RunOptions logged_and_seeded;
    logged_and_seeded.logfile = "checks.log";
    logged_and_seeded.shuffle_seed = 5;  // reorders these three in a run
    logged_and_seeded.shuffle = true;

    RunOptions benchmarks_requested;
    benchmarks_requested.logfile = "bench.log";
    benchmarks_requested.filters = {"bench", "alpha"};
    benchmarks_requested.run_benchmarks = true;
    benchmarks_requested.run_checks = false;

    RunOptions include;
    include.ignored_mode = IgnoredMode::Include;
    include.filters = {"ignored"};

    RunOptions only;
    only.ignored_mode = IgnoredMode::Only;

    RunOptions nothing;
    nothing.filters = {"no such check"};
    nothing.logfile = "empty.log";

    const ListingCase cases[] = {
        {"every kind of entry",
         &mixed_registry,
         {},
         {"started", "entry alpha_plain: test", "entry bench_decode: benchmark",
          "entry bench_encode_ignored: benchmark", "entry ignored_flaky: test", "entry ignored_slow: test",
          "entry ignored_that_panics: test", "entry panics_plainly: test", "entry panics_with_message: test",
          "entry zeta_plain: test", "finished 7 tests, 2 benchmarks, 4 ignored"}},
        {"a seed does not shuffle a listing",
         &program,
         logged_and_seeded,
         {"open checks.log", "started", "entry scheduler_backoff_grows_delay_with_caps: test",
          "log test scheduler_backoff_grows_delay_with_caps\n",
          "entry scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test",
          "log test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health\n",
          "entry sync_status_policy_only_marks_stale_after_12_hours: test",
          "log test sync_status_policy_only_marks_stale_after_12_hours\n", "finished 3 tests, 0 benchmarks, 0 ignored"}},
        {"benchmarks stay benchmarks whatever --bench says",
         &mixed_registry,
         benchmarks_requested,
         {"open bench.log", "started", "entry alpha_plain: test", "log test alpha_plain\n",
          "entry bench_decode: benchmark", "log benchmark bench_decode\n", "entry bench_encode_ignored: benchmark",
          "log benchmark bench_encode_ignored\n", "finished 1 tests, 2 benchmarks, 1 ignored"}},
        {"include clears the flags it counts",
         &mixed_registry,
         include,
         {"started", "entry bench_encode_ignored: benchmark", "entry ignored_flaky: test", "entry ignored_slow: test",
          "entry ignored_that_panics: test", "finished 3 tests, 1 benchmarks, 0 ignored"}},
        {"only clears the flags it counts",
         &mixed_registry,
         only,
         {"started", "entry bench_encode_ignored: benchmark", "entry ignored_flaky: test", "entry ignored_slow: test",
          "entry ignored_that_panics: test", "finished 3 tests, 1 benchmarks, 0 ignored"}},
        {"nothing selected",
         &mixed_registry,
         nothing,
         {"open empty.log", "started", "finished 0 tests, 0 benchmarks, 0 ignored"}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.label);
        Journal journal;
        RecordingFormatter formatter(journal);
        EXPECT_EQ(status_text(list_checks(c.options, *c.registry, formatter, journal_opener(journal))), "ok");
        EXPECT_EQ(journal, c.expected);
    }
}

TEST(Listing, WritesThePlainFormsOfTheProgramsChecks) {
    RunOptions none_match;
    none_match.filters = {"Scheduler"};
    struct Case {
        const char* label;
        RunOptions options;
        bool with_summary;
        std::string expected;
    };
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

TEST(Listing, MatchesTheStoredPrettyListingOfEveryKindOfEntry) {
    RunOptions options;
    options.logfile = "mixed.log";
    StringSink out;
    StringSink log;
    PlainFormatter formatter(out, true);
    ASSERT_EQ(status_text(list_checks(options, mixed_registry, formatter, forwarding_opener(log))), "ok");
    EXPECT_EQ(out.text, golden("mixed_listing.txt", out.text));
    EXPECT_EQ(log.text, golden("mixed_listing.log", log.text));
}

TEST(Listing, EmptiesAnExistingLogFileBeforeListing) {
    const std::string path = ::testing::TempDir() + "selection_listing.log";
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

    options.logfile = ::testing::TempDir() + "no_such_directory/listing.log";
    const IoStatus missing = list_checks(options, program_registry, formatter);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, OutputError::Kind::NotFound);
    EXPECT_EQ(missing->code, ENOENT);

    options.logfile = "denied.log";
    const IoStatus denied = list_checks(options, program_registry, formatter,
                                        [](const std::string&) -> Result<std::unique_ptr<Sink>> {
                                            return OutputError::from_errno(EACCES);
                                        });
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(describe(*denied), describe(OutputError::from_errno(EACCES)));
    EXPECT_EQ(out.text, "");
}

TEST(Listing, KeepsWhatWasWrittenBeforeAnOutputError) {
    const std::string first_line = "scheduler_backoff_grows_delay_with_caps: test\n";
    RunOptions options;
    options.logfile = "listing.log";

    // The report fails inside the second entry: the log has only the first.
    StringSink out;
    out.fail_after = first_line.size() + 10;
    StringSink log;
    PlainFormatter failing_report(out, true);
    const IoStatus report_error = list_checks(options, program_registry, failing_report, forwarding_opener(log));
    ASSERT_TRUE(report_error.has_value());
    EXPECT_EQ(report_error->code, 28);
    EXPECT_EQ(out.text, first_line + "scheduler_");
    EXPECT_EQ(log.text, "test scheduler_backoff_grows_delay_with_caps\n");

    // The log fails inside its second line: the report has two entries and no summary.
    StringSink report;
    StringSink failing_log;
    failing_log.fail_after = 50;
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
