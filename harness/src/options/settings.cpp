#include "options/settings.hpp"

#include <chrono>
#include <optional>

#include <brimlet/fatal_stop.hpp>
#include "options/environment_settings.hpp"
#include "options/help_text.hpp"
#include "options/number_syntax.hpp"
#include "options/option_table.hpp"
#include "options/scanner.hpp"
#include "options/shard_settings.hpp"

namespace brimlet::harness {
namespace {

using std::chrono::milliseconds;

const std::string unstable_suffix = " is only accepted on the nightly compiler with -Z unstable-options";

std::string flag_gate_message(OptionId id) {
    return "The \"" + accepted_options()[static_cast<std::size_t>(id)].long_name + "\" flag" + unstable_suffix;
}

std::optional<CommandLineError> write_out(Sink& out, std::string_view text) {
    IoStatus status = out.write(text);
    if (!status) status = out.flush();
    if (status) return CommandLineError{"io error when writing to standard output: " + describe(*status)};
    return std::nullopt;
}

// "0" is off; any other value, the empty one included, is on.
bool switch_setting(const Environment& environment, std::string_view name) {
    const auto value = read_setting(environment, name);
    return value && *value != "0";
}

Nanos saturating_millis(std::uint64_t ms) {
    constexpr auto max_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(Nanos::max()).count());
    if (ms > max_ms) return Nanos::max();
    return milliseconds(static_cast<milliseconds::rep>(ms));
}

std::optional<std::uint64_t> read_shuffle_seed(const Environment& environment) {
    const auto value = read_setting(environment, shuffle_seed_setting);
    if (!value) return std::nullopt;
    const auto number = parse_number(*value);
    if (const auto* seed = std::get_if<std::uint64_t>(&number)) return *seed;
    fatal_stop(std::string{shuffle_seed_setting} + " is `" + *value + "`, should be a number.");
}

// The steps after a successful scan, in the order that decides which error is reported
// first when several are present.
ParseOutcome interpret(const ScanResult& scan, std::string_view program_name, const Environment& environment,
                       Sink& out) {
    if (scan[OptionId::Help].given()) {
        if (auto error = write_out(out, help_text(program_name))) return *error;
        return HelpShown{};
    }

    bool unstable = false;
    if (scan[OptionId::Unstable].given()) {
        if (!read_setting(environment, unstable_setting)) {
            return CommandLineError{"the option `Z` is only accepted on the nightly compiler"};
        }
        if (scan[OptionId::Unstable].values.front() != "unstable-options") {
            return CommandLineError{"Unrecognized option to `Z`"};
        }
        unstable = true;
    }

    RunOptions options;
    for (const OptionId id : {OptionId::ForceRunInProcess, OptionId::ExcludeShouldPanic, OptionId::FailFast,
                              OptionId::ReportTime, OptionId::EnsureTime, OptionId::Shuffle}) {
        // Gates can only fail without -Z, when none of these flags takes effect, so checking
        // them all up front reports the same first error as checking each in its own step.
        if (scan[id].given() && !unstable) return CommandLineError{flag_gate_message(id)};
    }
    options.force_run_in_process = scan[OptionId::ForceRunInProcess].given();
    options.exclude_should_panic = scan[OptionId::ExcludeShouldPanic].given();
    options.fail_fast = scan[OptionId::FailFast].given();

    const bool ensure_time = scan[OptionId::EnsureTime].given();
    if (scan[OptionId::ReportTime].given() || ensure_time) {
        options.time_limits = read_time_limits(ensure_time, environment);
    }

    if (unstable) options.shuffle = scan[OptionId::Shuffle].given() || switch_setting(environment, shuffle_setting);

    const OptionMatches& seed = scan[OptionId::ShuffleSeed];
    if (seed.given()) {
        if (!unstable) return CommandLineError{"The \"shuffle-seed\" option" + unstable_suffix};
        const auto number = parse_number(seed.values.front());
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return CommandLineError{
                "argument for --shuffle-seed must be a number (error: " + std::string{reason_text(*error)} + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(number);
    } else if (unstable) {
        options.shuffle_seed = read_shuffle_seed(environment);
    }

    const bool include_ignored = scan[OptionId::IncludeIgnored].given();
    const bool quiet = scan[OptionId::Quiet].given();
    options.exact = scan[OptionId::Exact].given();
    options.list = scan[OptionId::List].given();
    options.skip = scan[OptionId::Skip].values;
    options.run_benchmarks = scan[OptionId::Bench].given();
    options.run_checks = !options.run_benchmarks || scan[OptionId::Test].given();

    if (scan[OptionId::Logfile].given()) options.logfile = scan[OptionId::Logfile].values.front();

    if (include_ignored && scan[OptionId::Ignored].given()) {
        return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = include_ignored                   ? IgnoredMode::Include
                           : scan[OptionId::Ignored].given() ? IgnoredMode::Only
                                                             : IgnoredMode::Normal;

    options.filters = scan.free_arguments;

    options.no_capture = scan[OptionId::Nocapture].given() || scan[OptionId::NoCapture].given() ||
                         switch_setting(environment, no_capture_setting);

    if (const OptionMatches& threads = scan[OptionId::TestThreads]; threads.given()) {
        const auto number = parse_number(threads.values.front());
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return CommandLineError{
                "argument for --test-threads must be a number > 0 (error: " + std::string{reason_text(*error)} + ")"};
        }
        if (std::get<std::uint64_t>(number) == 0) return CommandLineError{"argument for --test-threads must not be 0"};
        options.test_threads = std::get<std::uint64_t>(number);
    }

    if (const OptionMatches& color = scan[OptionId::Color]; color.given()) {
        const std::string& word = color.values.front();
        if (word == "auto") {
            options.color = ColorChoice::Auto;
        } else if (word == "always") {
            options.color = ColorChoice::Always;
        } else if (word == "never") {
            options.color = ColorChoice::Never;
        } else {
            return CommandLineError{"argument for --color must be auto, always, or never (was " + word + ")"};
        }
    }

    options.format = quiet ? ReportFormat::Terse : ReportFormat::Pretty;
    if (const OptionMatches& format = scan[OptionId::Format]; format.given()) {
        const std::string& word = format.values.front();
        if (word == "pretty") {
            options.format = ReportFormat::Pretty;
        } else if (word == "terse") {
            options.format = ReportFormat::Terse;
        } else if (word == "json" || word == "junit") {
            if (!unstable) return CommandLineError{"The \"" + word + "\" format" + unstable_suffix};
            options.format = word == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return CommandLineError{"argument for --format must be pretty, terse, json or junit (was " + word + ")"};
        }
    }

    options.show_output = scan[OptionId::ShowOutput].given();

    // Last, so that every command-line error comes first, and before the warning, so
    // that a bad setting leaves standard output empty. A listing is never split: tools
    // that discover the checks list them once, whichever shard they run later.
    if (!options.list) {
        ShardOutcome shard = read_shard_settings(environment);
        if (const auto* error = std::get_if<CommandLineError>(&shard)) return *error;
        options.shard = std::get<std::optional<Shard>>(std::move(shard));
    }

    // No line end: the listing or report that follows continues this line.
    if (options.logfile) {
        if (auto error = write_out(out, "warning: `--logfile` is deprecated")) return *error;
    }
    return options;
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> arguments, const Environment& environment, Sink& out) {
    const std::string_view program_name = arguments.empty() ? std::string_view{} : std::string_view{arguments.front()};
    const auto after_name = arguments.empty() ? arguments : arguments.subspan(1);
    const ScanOutcome scan = scan_arguments(accepted_options(), after_name);
    if (const auto* failure = std::get_if<ParseFailure>(&scan)) return CommandLineError{failure->message};
    return interpret(std::get<ScanResult>(scan), program_name, environment, out);
}

TimeThreshold default_threshold(CheckKind kind) noexcept {
    switch (kind) {
        case CheckKind::Unit: return {milliseconds(50), milliseconds(100)};
        case CheckKind::Integration:
        case CheckKind::Doc: return {milliseconds(500), milliseconds(1000)};
        case CheckKind::Unknown: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

TimeThreshold parse_time_setting(std::string_view name, std::string_view value) {
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        fatal_stop("Duration variable " + std::string{name} +
                   " expected to have 2 numbers separated by comma, but got " + std::string{value});
    }
    const auto read_ms = [name](std::string_view part) {
        const auto number = parse_number(part);
        if (const auto* ms = std::get_if<std::uint64_t>(&number)) return *ms;
        fatal_stop("Duration value in variable " + std::string{name} + " is expected to be a number, but got " +
                   std::string{part});
    };
    const std::uint64_t warn = read_ms(value.substr(0, comma));
    const std::uint64_t critical = read_ms(value.substr(comma + 1));
    if (critical < warn) fatal_stop("Test execution warn time should be less or equal to the critical time");
    return {saturating_millis(warn), saturating_millis(critical)};
}

TimeLimits read_time_limits(bool ensure_time, const Environment& environment) {
    const auto threshold = [&environment](std::string_view name, CheckKind kind) {
        const auto value = read_setting(environment, name);
        return value ? parse_time_setting(name, *value) : default_threshold(kind);
    };
    TimeLimits limits;
    limits.ensure_time = ensure_time;
    limits.unit = threshold(unit_time_setting, CheckKind::Unit);
    limits.integration = threshold(integration_time_setting, CheckKind::Integration);
    limits.doc = threshold(doc_time_setting, CheckKind::Doc);
    return limits;
}

}  // namespace brimlet::harness
