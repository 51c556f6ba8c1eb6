#include "run/entry.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include "console/labels.hpp"
#include "console/pretty_formatter.hpp"
#include "console/terse_formatter.hpp"
#include "io/standard_descriptors.hpp"
#include "io/touch_file.hpp"
#include "json/json_formatter.hpp"
#include "junit/ci_report_formatter.hpp"
#include "junit/junit_formatter.hpp"
#include "junit/report_file.hpp"
#include "options/concurrency.hpp"
#include "options/environment_settings.hpp"
#include "options/settings.hpp"
#include "report/tee_formatter.hpp"
#include "run/out_of_memory.hpp"
#include "run/worker.hpp"
#include "run/worker_protocol.hpp"
#include "selection/listing.hpp"
#include "term/open_terminal.hpp"

namespace brimlet::harness {
namespace {

constexpr int failure_status = 101;

void report_output_error(const OutputError& error) {
    const std::string line = "error: io error when listing tests: " + describe(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::unique_ptr<ReportFormatter> make_formatter(const RunOptions& options, std::span<const CheckDescriptor> registry,
                                                ConsoleOutput console, bool concurrent) {
    switch (options.format) {
        case ReportFormat::Pretty:
            return std::make_unique<PrettyFormatter>(console, options.time_limits, name_width_of(registry), concurrent);
        case ReportFormat::Terse:
            return std::make_unique<TerseFormatter>(console, name_width_of(registry), concurrent);
        case ReportFormat::Json: return std::make_unique<JsonFormatter>(console.sink(), options.show_output);
        case ReportFormat::Junit: return std::make_unique<JunitFormatter>(console.sink(), options.show_output);
    }
    return nullptr;
}

int list(const RunOptions& options, std::span<const CheckDescriptor> registry, Sink& out) {
    const auto formatter = make_formatter(options, registry, ConsoleOutput(out, nullptr, false), false);
    if (auto error = list_checks(options, registry, *formatter)) {
        report_output_error(*error);
        return failure_status;
    }
    return 0;
}

// With capture on, a stop that cannot be caught first hands the stopping check's
// captured output to standard output, so the report that follows on standard error
// stands after it and nothing is lost when the process aborts.
class UncatchableStopHook {
public:
    UncatchableStopHook() {
        previous_ = set_stop_hook([](const StopEvent& event) {
            if (!event.can_unwind) release_captured_output();
            write_stop_report(event);
        });
    }
    ~UncatchableStopHook() { set_stop_hook(std::move(previous_)); }
    UncatchableStopHook(const UncatchableStopHook&) = delete;
    UncatchableStopHook& operator=(const UncatchableStopHook&) = delete;

private:
    StopHook previous_;
};

// The console report of a run whose worker ended by a stop that cannot be caught stays
// as the stop left it (the check's output, then the stop report and the abort); the
// documents of the other formats and the report file are still closed.
class SilentAfterUncatchableStop final : public Sink {
public:
    SilentAfterUncatchableStop(Sink& out, const RunMarks& marks) noexcept : out_(out), marks_(marks) {}
    IoStatus write(std::string_view bytes) override {
        if (marks_.uncatchable_stop) return std::nullopt;
        return out_.write(bytes);
    }
    IoStatus flush() override { return marks_.uncatchable_stop ? std::nullopt : out_.flush(); }

private:
    Sink& out_;
    const RunMarks& marks_;
};

// Ends the program the way the stop that could not be caught demanded.
[[noreturn]] void end_by_abort() {
    std::fflush(nullptr);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
    std::abort();
}

// Set while a run goes on: a check that calls the entry again would start a second run
// and a second report inside the first.
std::atomic<bool> run_in_progress{false};

class RunInProgress {
public:
    RunInProgress() { run_in_progress = true; }
    ~RunInProgress() { run_in_progress = false; }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
};

int run(const RunOptions& options, std::span<const CheckDescriptor> registry, const EntrySettings& settings,
        std::string_view program) {
    const RunInProgress in_progress;
    const Environment& environment = *settings.environment;
    std::optional<UncatchableStopHook> hook;
    if (!options.no_capture) {
        install_capture_routing();
        hook.emplace();
    }

    // The formatter comes first, and with it the concurrency: a bad thread-count
    // setting stops the program before any report output.
    const std::uint64_t threads = default_concurrency(options.test_threads, environment);
    const bool concurrent = threads > 1;
    // The one reading of the stack-size setting: a process runs once, so this is also the
    // process's only reading, made before its first check thread starts.
    const std::size_t stack_size = read_stack_size(environment);
    // A test runner's report file shows every check's time, so the run times each check
    // then (and under time limits).
    const bool measure_every_check =
        settings.loop.measure_every_check || environment.get(xml_output_file_setting).has_value();
    // The worker process starts before the report is set up, so that its start overlaps
    // the reading of the terminal description and the making of the formatter.
    RunMarks marks;
    std::shared_ptr<CheckLauncher> early_launcher;
    if (!options.force_run_in_process && options.run_checks) {
        LaunchContext context{&options, nullptr, stack_size, settings.loop.create, measure_every_check};
        context.marks = &marks;
        early_launcher = start_worker_launcher(context, registry, threads);
    }
    SilentAfterUncatchableStop console_out(*settings.out, marks);
    const bool console_format = options.format == ReportFormat::Pretty || options.format == ReportFormat::Terse;
    Sink& report_out = console_format ? static_cast<Sink&>(console_out) : *settings.out;
    const bool use_color = use_color_for(options.color, options.no_capture, stdout_is_terminal());
    // The terminal description is looked for and read only when colours may be used.
    const std::unique_ptr<Terminal> terminal =
        use_color ? open_terminal(environment, report_out, platform_console()) : nullptr;
    std::unique_ptr<ReportFile> report_file;  // outlives the formatter that writes into it
    RunLoopSettings loop = settings.loop;
    std::unique_ptr<ReportFormatter> formatter =
        make_formatter(options, registry, ConsoleOutput(report_out, terminal.get(), use_color), concurrent);

    RunState state;
    if (options.logfile) {
        auto log = open_log_file(*options.logfile);
        if (!log.ok()) {
            report_output_error(log.error());
            return failure_status;
        }
        state.log = std::move(log.value());
    }

    // A test runner's report file comes on top of the console report, which stays as it
    // is, with or without the unstable options.
    if (const auto path = environment.get(xml_output_file_setting)) {
        // The log's lines and the document would be written over each other.
        if (const auto* log = dynamic_cast<const FdSink*>(state.log.get());
            log != nullptr && is_file_at(log->fd(), *path)) {
            const std::string line = "error: --logfile and " + std::string{xml_output_file_setting} +
                                     " name the same file `" + *path + "`\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            return failure_status;
        }
        Result<std::unique_ptr<ReportFile>> file = ReportFile::open(*path, xml_output_file_setting);
        if (!file.ok()) {
            report_output_error(file.error());
            return failure_status;
        }
        report_file = std::move(file.value());
        formatter = std::make_unique<TeeFormatter>(
            std::move(formatter),
            std::make_unique<CiReportFormatter>(report_file->sink(), suite_facts_now(program), options.show_output));
    }
    if (options.shard && options.shard->status_file) {
        if (auto error = touch_file(*options.shard->status_file)) {
            const std::string line = "error: " + std::string{runner_shard_status_setting} + " `" +
                                     *options.shard->status_file + "` cannot be touched: " + describe(*error) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            return failure_status;
        }
    }

    // A test runner's sign that the run ended before its end: there while the run goes
    // on, removed when it ends normally. It is also what tells the runner that the report
    // at XML_OUTPUT_FILE may still be an earlier run's: a run that is killed leaves that
    // report in place rather than no file at all.
    std::optional<TouchedFile> premature_exit_file;
    if (const auto path = environment.get("TEST_PREMATURE_EXIT_FILE")) {
        Result<TouchedFile> touched = touch_file_at(*path);
        if (!touched.ok()) {
            const std::string line = "error: TEST_PREMATURE_EXIT_FILE `" + *path +
                                     "` cannot be touched: " + describe(touched.error()) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            return failure_status;
        }
        premature_exit_file = std::move(touched.value());
    }

    // Asked again by the run once it is announced: the same options and environment give
    // the same count, so the processors are not counted twice.
    const auto concurrency = [threads] { return threads; };
    loop.stack_size = stack_size;
    loop.measure_every_check = measure_every_check;
    loop.isolate = !options.force_run_in_process;
    loop.last_report = options.force_run_in_process;
    loop.launcher = std::move(early_launcher);
    loop.marks = &marks;
    // No worker could be had: the checks run in this process, which still names a check
    // that ends it.
    if (loop.isolate && options.run_checks && !loop.launcher) {
        loop.isolate = false;
        loop.last_report = true;
    }
    // A check that ended this process in an in-process run left its thread parked: once
    // the documents are closed (or a stop of the harness left the run), the program ends.
    struct FinishInProcessRun {
        ~FinishInProcessRun() { finish_in_process_run(); }
    } const finish;
    const Result<bool> passed = execute_run(options, registry, *formatter, state, concurrency, std::move(loop));
    int status = failure_status;
    if (!passed.ok()) {
        report_output_error(passed.error());
        if (report_file) report_file->abandon();
    } else if (auto error = report_file ? report_file->put_in_place() : std::nullopt) {
        report_output_error(*error);
        report_file->abandon();
    } else if (passed.value() && !marks.failed_outside_report) {
        status = 0;
    }
    // Only after the report has taken its place, so that a run killed in between still
    // leaves the sign. A run that ends by an abort did not end normally: the file stays.
    if (premature_exit_file && !marks.interrupted && !marks.uncatchable_stop) {
        remove_touched_file(*premature_exit_file);
    }
    if (marks.uncatchable_stop) end_by_abort();
    return status;
}

}  // namespace

int run_harness(std::span<const std::string> arguments, std::span<const CheckDescriptor> registry,
                const EntrySettings& settings) {
    keep_running_when_readers_leave();
    open_missing_standard_descriptors();
    // Outside the boundary below, so that the stop ends the calling check, not this call.
    if (run_in_progress) {
        fatal_stop("run_registered_checks (or run_static_checks) was called from inside a check while the "
                   "checks of this process were running; a check program runs its checks once, from main");
    }
    remember_command_line(arguments);
    try {
        if (started_as_worker(*settings.environment)) {
            // The same command line as the reporting process; what its parse writes
            // (a deprecation warning) has been written there.
            StringSink ignored;
            const ParseOutcome parsed = parse_command_line(arguments, *settings.environment, ignored);
            if (const auto* options = std::get_if<RunOptions>(&parsed)) {
                const RunInProgress in_progress;
                run_as_worker(*options, registry, settings.loop.create, *settings.environment);
            } else {
                std::fwrite(not_a_worker_error.data(), 1, not_a_worker_error.size(), stderr);
            }
            return failure_status;
        }
        const ParseOutcome parsed = parse_command_line(arguments, *settings.environment, *settings.out);
        if (std::holds_alternative<HelpShown>(parsed)) return 0;
        if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
            const std::string line = "error: " + error->message + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            return failure_status;
        }
        const RunOptions& options = std::get<RunOptions>(parsed);
        if (options.list) return list(options, registry, *settings.out);
        return run(options, registry, settings, arguments.empty() ? std::string_view{} : arguments.front());
    } catch (const FatalStop&) {
        // Already reported on standard error when it happened.
        return failure_status;
    } catch (const std::bad_alloc&) {
        end_for_lack_of_memory("while reporting the run");
    }
}

}  // namespace brimlet::harness

namespace brimlet {

namespace {

// The harness's own copies of the registries handed to it. The run refers to these
// descriptors rather than copying them once more per selected check, and a check that a
// run abandons (after --fail-fast, say) still reads its own while the process exits, so
// they last as long as the process: each list is linked in and never freed.
struct KeptRegistry {
    std::vector<CheckDescriptor> descriptors;
    KeptRegistry* previous = nullptr;
};
std::atomic<KeptRegistry*> kept_registries{nullptr};

std::span<const CheckDescriptor> keep_registry(std::span<const CheckDescriptor> registry) {
    auto* kept = new KeptRegistry{{registry.begin(), registry.end()}, kept_registries.load()};
    while (!kept_registries.compare_exchange_weak(kept->previous, kept)) {
    }
    return kept->descriptors;
}

}  // namespace

void run_static_checks(std::span<const CheckDescriptor> registry) {
    const std::vector<std::string> arguments = harness::process_arguments();
    const int status = harness::run_harness(arguments, keep_registry(registry));
    if (status != 0) {
        std::fflush(nullptr);
        std::exit(status);
    }
}

}  // namespace brimlet
