/*
 * Turns the command line and the environment into one RunOptions, or into the first error met.
 * parse_command_line scans the arguments; interpret then handles help and -Z and runs a fixed
 * sequence of steps, which read a shared Given and write their own fields of the options. Errors
 * stay plain values until interpret sorts them: a CommandLineError goes back to the caller, a
 * SettingError becomes a fatal stop. Step order is error precedence, and shard_step also needs the
 * list flag that an earlier step sets.
 */
#include "options/settings.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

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

// A bad value of a setting. Unlike a CommandLineError it is a fatal stop: the fault lies
// in the environment, not in the arguments.
struct SettingError {
    std::string message;
};

template <class T>
using SettingResult = std::variant<T, SettingError>;

// The one place where a bad setting becomes the fatal stop.
[[noreturn]] void stop_for(const SettingError& error) { fatal_stop(error.message); }

// Serves the two public time functions at the end, whose return types have no room for an error.
// Inside the parse the error is handed back as a value instead, and interpret acts on it.
template <class T>
T value_or_stop(SettingResult<T> result) {
    if (const auto* error = std::get_if<SettingError>(&result)) stop_for(*error);
    return std::get<T>(std::move(result));
}

// What ends the interpretation early: the first error, of either kind.
using InterpretError = std::variant<CommandLineError, SettingError>;
using StepStatus = std::optional<InterpretError>;

const std::string unstable_suffix = " is only accepted on the nightly compiler with -Z unstable-options";

// "0" is off; any other value, the empty one included, is on.
bool switch_setting(const Environment& environment, std::string_view name) {
    // An unset setting is off too. No other word is special: "false" turns the switch on.
    const auto value = read_setting(environment, name);
    return value && *value != "0";
}

// Nanoseconds are a million times finer, so a large count would overflow in the conversion. With a
// 64-bit count the largest value that fits is 9223372036854 ms, about 292 years; anything above it
// becomes Nanos::max().
Nanos saturating_millis(std::uint64_t ms) {
    constexpr auto max_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(Nanos::max()).count());
    if (ms > max_ms) return Nanos::max();
    return milliseconds(static_cast<milliseconds::rep>(ms));
}

// Parses one half of a time setting. The reason parse_number gives for a failure is dropped; the
// message quotes the faulty half and names the variable.
SettingResult<std::uint64_t> time_setting_millis(std::string_view name, std::string_view part) {
    const auto number = parse_number(part);
    if (const auto* ms = std::get_if<std::uint64_t>(&number)) return *ms;
    return SettingError{"Duration value in variable " + std::string{name} + " is expected to be a number, but got " +
                        std::string{part}};
}

SettingResult<TimeThreshold> time_setting_value(std::string_view name, std::string_view value) {
    // Splits at the first comma: "50,100" gives 50 and 100. Whatever follows that comma, further
    // commas included, goes to parse_number as one piece.
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        return SettingError{"Duration variable " + std::string{name} +
                            " expected to have 2 numbers separated by comma, but got " + std::string{value}};
    }
    const auto warn = time_setting_millis(name, value.substr(0, comma));
    if (const auto* error = std::get_if<SettingError>(&warn)) return *error;
    const auto critical = time_setting_millis(name, value.substr(comma + 1));
    if (const auto* error = std::get_if<SettingError>(&critical)) return *error;
    // Equal times are accepted: "100,100" passes and "100,50" does not. The raw numbers are
    // compared before saturation, since two huge values in the wrong order would both become
    // Nanos::max() and look equal.
    if (std::get<std::uint64_t>(critical) < std::get<std::uint64_t>(warn)) {
        return SettingError{"Test execution warn time should be less or equal to the critical time"};
    }
    return TimeThreshold{saturating_millis(std::get<std::uint64_t>(warn)),
                         saturating_millis(std::get<std::uint64_t>(critical))};
}

SettingResult<TimeThreshold> threshold_setting(const Environment& environment, std::string_view name,
                                               CheckKind kind) {
    const auto value = read_setting(environment, name);
    // Only an absent setting gets the default. A value that is present but empty goes on to the
    // parser and is refused for lack of a comma.
    if (!value) return default_threshold(kind);
    return time_setting_value(name, *value);
}

// The kinds' settings in the order Unit, Integration, Doc: the first bad one is reported.
SettingResult<TimeLimits> time_limits_value(bool ensure_time, const Environment& environment) {
    TimeLimits limits;
    limits.ensure_time = ensure_time;
    // Ties each setting to the field it fills, so that the loop below writes straight into
    // `limits`. A new kind with its own setting needs a row here.
    const std::tuple<std::string_view, CheckKind, TimeThreshold*> kinds[] = {
        {unit_time_setting, CheckKind::Unit, &limits.unit},
        {integration_time_setting, CheckKind::Integration, &limits.integration},
        {doc_time_setting, CheckKind::Doc, &limits.doc},
    };
    for (const auto& [name, kind, field] : kinds) {
        auto threshold = threshold_setting(environment, name, kind);
        if (const auto* error = std::get_if<SettingError>(&threshold)) return *error;
        *field = std::get<TimeThreshold>(threshold);
    }
    return limits;
}

std::optional<CommandLineError> write_out(Sink& out, std::string_view text) {
    // An IoStatus holds a value only on failure, so `!status` means success. The flush is tried
    // only after a good write, and whichever call failed first is the one reported.
    IoStatus status = out.write(text);
    if (!status) status = out.flush();
    if (status) return CommandLineError{"io error when writing to standard output: " + describe(*status)};
    return std::nullopt;
}

// What every step reads: the scanned options, the environment and whether -Z enabled the
// unstable options.
struct Given {
    // Held by reference: a Given must not outlive the scan and environment it was built from.
    const ScanResult& scan;
    const Environment& environment;
    bool unstable;

    bool has(OptionId id) const { return scan[id].given(); }
    // Call this only for an option that takes a value and for which has() is true. The scanner
    // stores a value for each counted occurrence of such an option; for others the list is empty
    // and front() is undefined.
    const std::string& value(OptionId id) const { return scan[id].values.front(); }
};

// The setting is tested before the word, so without it even a misspelled -Z value gets the nightly
// message. Its presence alone counts, not its content, unlike the settings read by switch_setting.
std::variant<bool, CommandLineError> unstable_enabled(const ScanResult& scan, const Environment& environment) {
    if (!scan[OptionId::Unstable].given()) return false;
    if (!read_setting(environment, unstable_setting)) {
        return CommandLineError{"the option `Z` is only accepted on the nightly compiler"};
    }
    if (scan[OptionId::Unstable].values.front() != "unstable-options") {
        return CommandLineError{"Unrecognized option to `Z`"};
    }
    return true;
}

// An unstable flag given while the unstable options are not enabled.
StepStatus gate(const Given& given, OptionId id) {
    // An option that was not given passes whether or not -Z was. The id serves as the row index
    // for the message below, which holds only while OptionId and the table keep the same order.
    if (!given.has(id) || given.unstable) return std::nullopt;
    return CommandLineError{"The \"" + accepted_options()[static_cast<std::size_t>(id)].long_name + "\" flag" +
                            unstable_suffix};
}

StepStatus unstable_flags_step(const Given& given, RunOptions& options) {
    // This order, not that of the command line, decides which flag is named: "--fail-fast
    // --exclude-should-panic" without -Z complains about exclude-should-panic.
    for (const OptionId id : {OptionId::ForceRunInProcess, OptionId::ExcludeShouldPanic, OptionId::FailFast}) {
        if (auto error = gate(given, id)) return error;
    }
    options.force_run_in_process = given.has(OptionId::ForceRunInProcess);
    options.exclude_should_panic = given.has(OptionId::ExcludeShouldPanic);
    options.fail_fast = given.has(OptionId::FailFast);
    return std::nullopt;
}

StepStatus time_limits_step(const Given& given, RunOptions& options) {
    for (const OptionId id : {OptionId::ReportTime, OptionId::EnsureTime}) {
        if (auto error = gate(given, id)) return error;
    }
    const bool ensure_time = given.has(OptionId::EnsureTime);
    // Either option alone is enough to get limits. With neither, the time settings are not read at
    // all, so a malformed one does not stop the run.
    if (!given.has(OptionId::ReportTime) && !ensure_time) return std::nullopt;
    auto limits = time_limits_value(ensure_time, given.environment);
    if (auto* error = std::get_if<SettingError>(&limits)) return std::move(*error);
    options.time_limits = std::get<TimeLimits>(limits);
    return std::nullopt;
}

StepStatus shuffle_step(const Given& given, RunOptions& options) {
    if (auto error = gate(given, OptionId::Shuffle)) return error;
    // Without -Z the option is an error, caught by the gate above, but the setting is silently
    // ignored.
    options.shuffle =
        given.unstable && (given.has(OptionId::Shuffle) || switch_setting(given.environment, shuffle_setting));
    return std::nullopt;
}

SettingResult<std::optional<std::uint64_t>> shuffle_seed_setting_value(const Environment& environment) {
    const auto value = read_setting(environment, shuffle_seed_setting);
    // This is a success that holds an empty optional, not an error: nullopt converts to the
    // variant's first alternative.
    if (!value) return std::nullopt;
    const auto number = parse_number(*value);
    if (const auto* seed = std::get_if<std::uint64_t>(&number)) return *seed;
    return SettingError{std::string{shuffle_seed_setting} + " is `" + *value + "`, should be a number."};
}

// The option wins over the setting, which is read only when the option is absent.
StepStatus shuffle_seed_step(const Given& given, RunOptions& options) {
    if (given.has(OptionId::ShuffleSeed)) {
        // Written out here because the message of gate() says "flag" where this one says "option".
        if (!given.unstable) return CommandLineError{"The \"shuffle-seed\" option" + unstable_suffix};
        const auto number = parse_number(given.value(OptionId::ShuffleSeed));
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return CommandLineError{
                "argument for --shuffle-seed must be a number (error: " + std::string{reason_text(*error)} + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(number);
    } else if (given.unstable) {
        // Reached only with -Z; without it the seed setting is not read, so a malformed one goes
        // unreported. The seed is stored whether or not shuffling is on.
        auto seed = shuffle_seed_setting_value(given.environment);
        if (auto* error = std::get_if<SettingError>(&seed)) return std::move(*error);
        options.shuffle_seed = std::get<std::optional<std::uint64_t>>(seed);
    }
    return std::nullopt;
}

StepStatus plain_flags_step(const Given& given, RunOptions& options) {
    options.exact = given.has(OptionId::Exact);
    options.list = given.has(OptionId::List);
    options.skip = given.scan[OptionId::Skip].values;
    options.run_benchmarks = given.has(OptionId::Bench);
    // Depends on the line above. --test alone changes nothing, since checks run anyway; next to
    // --bench it brings them back, so that both run.
    options.run_checks = !options.run_benchmarks || given.has(OptionId::Test);
    return std::nullopt;
}

StepStatus logfile_step(const Given& given, RunOptions& options) {
    if (given.has(OptionId::Logfile)) options.logfile = given.value(OptionId::Logfile);
    return std::nullopt;
}

StepStatus ignored_mode_step(const Given& given, RunOptions& options) {
    const bool include = given.has(OptionId::IncludeIgnored);
    const bool only = given.has(OptionId::Ignored);
    // Ruling out the pair here lets the choice below test `include` first without hiding `only`.
    if (include && only) return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
    options.ignored_mode = include ? IgnoredMode::Include : only ? IgnoredMode::Only : IgnoredMode::Normal;
    return std::nullopt;
}

StepStatus filters_step(const Given& given, RunOptions& options) {
    options.filters = given.scan.free_arguments;
    return std::nullopt;
}

StepStatus no_capture_step(const Given& given, RunOptions& options) {
    // The two spellings are separate table rows, so giving both is not a repetition. The setting
    // needs no -Z and can only add to the flags: "0" does not undo a flag that was given.
    options.no_capture = given.has(OptionId::Nocapture) || given.has(OptionId::NoCapture) ||
                         switch_setting(given.environment, no_capture_setting);
    return std::nullopt;
}

StepStatus test_threads_step(const Given& given, RunOptions& options) {
    if (!given.has(OptionId::TestThreads)) return std::nullopt;
    const auto number = parse_number(given.value(OptionId::TestThreads));
    if (const auto* error = std::get_if<NumberError>(&number)) {
        return CommandLineError{
            "argument for --test-threads must be a number > 0 (error: " + std::string{reason_text(*error)} + ")"};
    }
    // Keeps the rule that a thread count, when present, is at least 1. Without the option the
    // field stays empty.
    if (std::get<std::uint64_t>(number) == 0) return CommandLineError{"argument for --test-threads must not be 0"};
    options.test_threads = std::get<std::uint64_t>(number);
    return std::nullopt;
}

StepStatus color_step(const Given& given, RunOptions& options) {
    if (!given.has(OptionId::Color)) return std::nullopt;
    const std::string& word = given.value(OptionId::Color);
    // Words must match exactly, case included: "Always" is refused. Without the option the
    // default, Auto, stands.
    const std::pair<std::string_view, ColorChoice> words[] = {
        {"auto", ColorChoice::Auto}, {"always", ColorChoice::Always}, {"never", ColorChoice::Never}};
    for (const auto& [known, choice] : words) {
        if (word == known) {
            options.color = choice;
            return std::nullopt;
        }
    }
    return CommandLineError{"argument for --color must be auto, always, or never (was " + word + ")"};
}

StepStatus format_step(const Given& given, RunOptions& options) {
    if (!given.has(OptionId::Format)) {
        // --quiet matters only here: "--quiet --format pretty" gives Pretty, with no error for the
        // combination.
        options.format = given.has(OptionId::Quiet) ? ReportFormat::Terse : ReportFormat::Pretty;
        return std::nullopt;
    }
    const std::string& word = given.value(OptionId::Format);
    if (word == "pretty" || word == "terse") {
        options.format = word == "pretty" ? ReportFormat::Pretty : ReportFormat::Terse;
    } else if (word == "json" || word == "junit") {
        // Only these two formats need -Z. An unknown word falls to the branch below and gets the
        // list of formats, with or without -Z.
        if (!given.unstable) return CommandLineError{"The \"" + word + "\" format" + unstable_suffix};
        options.format = word == "json" ? ReportFormat::Json : ReportFormat::Junit;
    } else {
        return CommandLineError{"argument for --format must be pretty, terse, json or junit (was " + word + ")"};
    }
    return std::nullopt;
}

StepStatus show_output_step(const Given& given, RunOptions& options) {
    options.show_output = given.has(OptionId::ShowOutput);
    return std::nullopt;
}

// After every command-line step, so that those errors come first. A listing is never
// split: tools that discover the checks list them once, whichever shard they run later.
StepStatus shard_step(const Given& given, RunOptions& options) {
    // plain_flags_step writes this field, so it must run earlier. Returning before the read also
    // means that bad shard settings cannot make a listing fail.
    if (options.list) return std::nullopt;
    ShardOutcome outcome = read_shard_settings(given.environment);
    if (auto* error = std::get_if<CommandLineError>(&outcome)) return std::move(*error);
    options.shard = std::get<std::optional<Shard>>(std::move(outcome));
    return std::nullopt;
}

using Step = StepStatus (*)(const Given&, RunOptions&);

// In the order that decides which error is reported first when several are present.
constexpr Step steps[] = {
    &unstable_flags_step,  // --force-run-in-process, --exclude-should-panic, --fail-fast
    &time_limits_step,     // --report-time, --ensure-time and the time settings
    &shuffle_step,
    &shuffle_seed_step,
    &plain_flags_step,  // --exact, --list, --skip, --bench, --test
    &logfile_step,
    &ignored_mode_step,
    &filters_step,
    &no_capture_step,
    &test_threads_step,
    &color_step,
    &format_step,
    &show_output_step,
    &shard_step,
};

// The steps after a successful scan: help, then -Z, then each step in order; the first
// error ends the parse. The deprecation warning comes last, so that a bad setting or
// command line leaves standard output empty.
ParseOutcome interpret(const ScanResult& scan, std::string_view program_name, const Environment& environment,
                       Sink& out) {
    // Help comes before -Z and every step, so "--help" with "--test-threads 0" still prints the
    // help. Only a failed scan comes ahead of it.
    if (scan[OptionId::Help].given()) {
        if (auto error = write_out(out, help_text(program_name))) return *error;
        return HelpShown{};
    }
    const auto unstable = unstable_enabled(scan, environment);
    if (const auto* error = std::get_if<CommandLineError>(&unstable)) return *error;

    const Given given{scan, environment, std::get<bool>(unstable)};
    RunOptions options;
    for (const Step step : steps) {
        const StepStatus error = step(given, options);
        if (!error) continue;
        // stop_for does not return, so the line below meets only a CommandLineError.
        if (const auto* setting = std::get_if<SettingError>(&*error)) stop_for(*setting);
        return std::get<CommandLineError>(*error);
    }

    // No line end: the listing or report that follows continues this line.
    if (options.logfile) {
        // If this write fails, the finished options are dropped and the caller gets the error
        // instead.
        if (auto error = write_out(out, "warning: `--logfile` is deprecated")) return *error;
    }
    return options;
}

}  // namespace

ParseOutcome parse_command_line(std::span<const std::string> arguments, const Environment& environment, Sink& out) {
    const std::string_view program_name = arguments.empty() ? std::string_view{} : std::string_view{arguments.front()};
    // subspan(1) of an empty span is undefined, hence the test; an empty list parses as no options
    // under an empty program name.
    const auto after_name = arguments.empty() ? arguments : arguments.subspan(1);
    const ScanOutcome scan = scan_arguments(accepted_options(), after_name);
    // A scan failure wins over help: an unrecognized option next to "--help" gives the error and
    // prints nothing to `out`.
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
    // The same pair that threshold_for returns for Unknown; change both together or the two will
    // disagree.
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

// `name` serves only the error messages; nothing is read from the environment here. A bad value
// does not return to the caller.
TimeThreshold parse_time_setting(std::string_view name, std::string_view value) {
    return value_or_stop(time_setting_value(name, value));
}

// Reads the three settings whatever `ensure_time` is, which is only copied into the result. The
// first bad setting stops the program here, without passing through interpret.
TimeLimits read_time_limits(bool ensure_time, const Environment& environment) {
    return value_or_stop(time_limits_value(ensure_time, environment));
}

}  // namespace brimlet::harness
