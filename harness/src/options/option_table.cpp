/*
 * Defines the options the harness knows and the lookups over them. One list of definitions feeds
 * two tables: the one the help shows by default, and one that also accepts a deprecated spelling.
 * Each table is built on first use, checked by its constructor and then shared by reference for
 * the rest of the run. Lookups return an index into the entries, so an index belongs with the
 * table that gave it.
 */
#include "options/option_table.hpp"

#include <initializer_list>
#include <utility>

#include <brimlet/fatal_stop.hpp>
#include "io/utf8.hpp"
#include "options/environment_settings.hpp"

namespace brimlet::harness {
namespace {

// A description of several lines as the table stores it.
std::string lines(std::initializer_list<std::string_view> texts) {
    // The line feed is what separates rows in the help; the spaces after it vanish there, because
    // the word filler skips leading white space. An empty text still adds its separator, which
    // marks a blank line in the stored description though the help prints no row for it.
    std::string joined;
    for (const std::string_view text : texts) {
        if (!joined.empty()) joined += "\n            ";
        joined += text;
    }
    return joined;
}

// The short name and the hint stay empty: the option is known by its long name alone and takes no
// value.
OptionDefinition flag(std::string long_name, std::string description) {
    return {"", std::move(long_name), "", std::move(description), ValueKind::None, Occurrence::Once};
}

OptionDefinition flag(std::string short_name, std::string long_name, std::string description) {
    return {std::move(short_name), std::move(long_name), "", std::move(description), ValueKind::None, Occurrence::Once};
}

// The hint stands for the value in the help row, as PATH does in "--logfile PATH". An option may
// be given once unless the caller passes another occurrence.
OptionDefinition valued(std::string short_name, std::string long_name, std::string hint, std::string description,
                        Occurrence occurs = Occurrence::Once) {
    return {std::move(short_name), std::move(long_name), std::move(hint), std::move(description),
            ValueKind::Required, occurs};
}

// Ends in "and" because the line with the doc setting has to come next; the names come from the
// setting constants, so the help follows a renamed setting.
std::string time_settings_line() {
    return "`" + std::string{unit_time_setting} + "`, `" + std::string{integration_time_setting} + "` and";
}

std::string doc_time_line() { return "`" + std::string{doc_time_setting} + "` environment variables."; }

// The order here is the order of the help rows. A new entry needs a short name of at most one
// character and a long name of more than one, or the table's constructor stops the program.
std::vector<OptionDefinition> listed_definitions() {
    return {
        flag("include-ignored", "Run ignored and not ignored tests"),
        flag("ignored", "Run only ignored tests"),
        flag("force-run-in-process", "Forces tests to run in-process when panic=abort"),
        flag("exclude-should-panic", "Excludes tests marked as should_panic"),
        flag("test", "Run tests and not benchmarks"),
        flag("bench", "Run benchmarks instead of tests"),
        flag("list", "List all tests and benchmarks"),
        flag("fail-fast", "Don't start new tests after the first failure"),
        flag("h", "help", "Display this message"),
        valued("", "logfile", "PATH", "Write logs to the specified file (deprecated)"),
        flag("no-capture", "don't capture stdout/stderr of each task, allow printing directly"),
        valued("", "test-threads", "n_threads", "Number of threads used for running tests in parallel"),
        valued("", "skip", "FILTER", "Skip tests whose names contain FILTER (this flag can be used multiple times)",
               Occurrence::Many),
        flag("q", "quiet", "Display one character per test instead of one line. Alias to --format=terse"),
        flag("exact", "Exactly match filters rather than by substring"),
        valued("", "color", "auto|always|never",
               lines({"Configure coloring of output:",
                      "auto   = colorize if stdout is a tty and tests are run on serially (default);",
                      "always = always colorize output;", "never  = never colorize output;"})),
        valued("", "format", "pretty|terse|json|junit",
               lines({"Configure formatting of output:", "pretty = Print verbose output;",
                      "terse  = Display one character per test;", "json   = Output a json document;",
                      "junit  = Output a JUnit document"})),
        flag("show-output", "Show captured stdout of successful tests"),
        valued("Z", "", "unstable-options",
               lines({"Enable nightly-only flags:", "unstable-options = Allow use of experimental features"})),
        flag(
            "report-time",
            lines({"Show execution time of each test.", "",
                   "Threshold values for colorized output can be configured via", time_settings_line(), doc_time_line(),
                   "", "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.",
                   "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time",
                   "is 0.5 seconds, and the critical time is 2 seconds.", "", "Not available for --format=terse"})),
        flag("ensure-time",
             lines({"Treat excess of the test execution time limit as error.", "",
                    "Threshold values for this option can be configured via", time_settings_line(), doc_time_line(), "",
                    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.", "",
                    "`CRITICAL_TIME` here means the limit that should not be exceeded by test."})),
        flag("shuffle", "Run tests in random order"),
        valued("", "shuffle-seed", "SEED", "Run tests in random order; seed the random number generator with SEED"),
    };
}

}  // namespace

OptionTable::OptionTable(std::vector<OptionDefinition> entries) : entries_(std::move(entries)) {
    for (const OptionDefinition& entry : entries_) {
        // Counted in characters, so a single letter that takes several bytes in UTF-8 is still a
        // valid short name.
        if (character_count(entry.short_name) > 1) {
            fatal_stop("the short option name `" + entry.short_name + "` has more than one character");
        }
        // Only a length of exactly one is refused: an empty long name is fine for an entry with a
        // short name, such as "Z".
        if (character_count(entry.long_name) == 1) {
            fatal_stop("the long option name `" + entry.long_name + "` has one character; make it a short name");
        }
        if (entry.short_name.empty() && entry.long_name.empty()) fatal_stop("an option needs a short or a long name");
    }
}

bool OptionTable::has_short_names() const noexcept {
    for (const OptionDefinition& entry : entries_) {
        if (!entry.short_name.empty()) return true;
    }
    return false;
}

std::optional<std::size_t> OptionTable::find_short(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The empty check matters because many entries have no short name: without it, looking up
        // "" would match the first of those. If two entries shared a name, the earlier one would
        // be found, as the constructor does not look for duplicates.
        if (!entries_[i].short_name.empty() && entries_[i].short_name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> OptionTable::find_long(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Compares the whole name, so an abbreviation such as "shuf" finds nothing, and "Z", which
        // has no long name, is passed over.
        if (!entries_[i].long_name.empty() && entries_[i].long_name == name) return i;
    }
    return std::nullopt;
}

const OptionTable& option_table() {
    // A function-local static is initialized once even when several threads arrive together, and
    // the reference stays valid until the program's statics are destroyed.
    static const OptionTable table{listed_definitions()};
    return table;
}

const OptionTable& accepted_options() {
    static const OptionTable table = [] {
        std::vector<OptionDefinition> entries = listed_definitions();
        // Appended last, so the listed options have the same index in both tables. Leaving it out
        // of the shared list keeps the old spelling out of the default help.
        entries.push_back(flag("nocapture", "Deprecated, use `--no-capture`"));
        return OptionTable{std::move(entries)};
    }();
    return table;
}

}  // namespace brimlet::harness
