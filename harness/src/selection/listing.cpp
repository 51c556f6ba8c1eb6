/*
 * Walks the registry once and reports each selected entry to the formatter and, when a log file is
 * set, to that log as well. An entry first passes is_selected, then gets its effective ignore
 * flag, and is counted only after its output has succeeded. The first failing call ends the walk,
 * so discovery_finished receives the totals only when all earlier output worked.
 */
#include "selection/listing.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "selection/selection.hpp"

namespace brimlet::harness {

Result<std::unique_ptr<Sink>> open_log_file(const std::string& path) {
    Result<FdSink> file = create_file(path, "log file");
    if (!file.ok()) return file.error();
    return std::unique_ptr<Sink>(std::make_unique<FdSink>(std::move(file.value())));
}

IoStatus list_checks(const RunOptions& options, std::span<const CheckDescriptor> registry,
                     ReportFormatter& formatter, const LogOpener& open_log) {
    std::unique_ptr<Sink> log;
    if (options.logfile) {
        Result<std::unique_ptr<Sink>> opened = open_log(*options.logfile);
        if (!opened.ok()) return opened.error();
        log = std::move(opened.value());
    }

    if (auto error = formatter.discovery_started()) return error;
    // A listing shows what is registered: benchmarks stay benchmarks whatever --bench
    // says, and the order is never shuffled. It walks the registry itself: only an entry
    // whose ignore flag selection clears is shown through a copy.
    DiscoveryCounts counts;
    for (const CheckDescriptor& entry : registry) {
        if (!is_selected(entry, options)) continue;
        std::optional<CheckDescriptor> cleared;
        if (ignore_after_selection(entry, options) != entry.ignore) {
            cleared = entry;
            cleared->ignore = false;
        }
        // Refers either into the registry or to the copy above, which lives until this iteration
        // ends.
        const CheckDescriptor& check = cleared ? *cleared : entry;
        const bool benchmark = is_benchmark(check);
        const std::string_view type_word = benchmark ? "benchmark" : "test";
        if (auto error = formatter.check_discovered(check, type_word)) return error;
        if (log) {
            std::string line{type_word};
            line += ' ';
            line += check.name;
            line += '\n';
            if (auto error = log->write(line)) return error;
            // Flushing per entry hands each line on before the next entry can fail.
            if (auto error = log->flush()) return error;
        }
        ++(benchmark ? counts.benchmarks : counts.tests);
        // Ignored entries are also counted by type, so an ignored test adds to both tests and
        // ignored.
        if (check.ignore) ++counts.ignored;
    }
    return formatter.discovery_finished(counts);
}

}  // namespace brimlet::harness
