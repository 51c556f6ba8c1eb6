#include "run/launch.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <brimlet/assert.hpp>
#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include <brimlet/thread_identity.hpp>
#include <brimlet/bench.hpp>
#include "run/handover.hpp"
#include "run/out_of_memory.hpp"
#include "run/worker_board.hpp"
#include "run/worker_runs.hpp"

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

// Where a stop without a place of its own (an exception that escaped the check) is
// shown: the check's declaration.
SourceLocation declaration_of(const CheckDescriptor& descriptor) {
    if (descriptor.source_path.empty()) return {"<unknown>", 0, 0};
    return {descriptor.source_path, static_cast<std::uint32_t>(descriptor.start_line),
            static_cast<std::uint32_t>(descriptor.start_col)};
}

// The payload of an exception that escaped a check, called from its handler: for a
// std::exception its type and what() text ("std::runtime_error: boom"), so that the
// should-panic rules can match the text; otherwise only its type.
StopPayload escaped_exception_payload() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string type_name = type == nullptr ? "unknown" : detail::demangled_name(type->name());
    try {
        throw;
    } catch (const std::exception& exception) {
        const std::string_view what = exception.what();
        if (what.empty()) return StopPayload{std::move(type_name)};
        return StopPayload{type_name + ": " + std::string(what)};
    } catch (...) {
        return StopPayload{NonTextPayload{std::move(type_name)}};
    }
}

// How a check's body ended, when it did not end in a stop or an exception.
struct BodyEnding {
    StopOutcome stop;
    // Set when the check called brimlet::skip; the reason may be absent.
    std::optional<std::optional<std::string_view>> skipped;
    // The message of the first fatal stop that escaped a thread the check started.
    std::optional<std::string> thread_stop = std::nullopt;
};

// A thread of a check of this process that stops after the check has ended: named on
// standard error at once, in one write, and the run fails.
// A count, not a flag: each run compares it with what it was when the run began.
class InProcessLateStops final : public LateThreadStops {
public:
    void thread_stopped_late(std::uint64_t, std::string_view check_name, std::string_view message) override {
        handover_platform::write_to_standard_error(late_ending_note(check_name, thread_stop_text(message)));
        count.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> count{0};
};

// Never destroyed: a thread abandoned by the run may stop while the process exits.
const std::shared_ptr<LateThreadStops>& in_process_late_stops() {
    static const auto* const late = new std::shared_ptr<LateThreadStops>(std::make_shared<InProcessLateStops>());
    return *late;
}

// Who the check's tally is for: its check tag and name, and where a stop of one of its
// threads goes once the check has ended.
struct TallyOwner {
    std::uint64_t tag = 0;
    std::string_view name;
    std::shared_ptr<LateThreadStops> late;
};

// A tally and a capture buffer are reused while only the slot that keeps them holds
// them; once a thread of an earlier check keeps one too, that thread's late writes must
// not reach the next check, which gets a new one.
const ExpectationCounter& fresh_tally(ExpectationCounter& kept, TallyOwner owner) {
    if (!kept || kept.use_count() != 1) kept = std::make_shared<ExpectationTally>();
    kept->open(owner.tag, owner.name, std::move(owner.late));
    return kept;
}

const CaptureTarget& fresh_buffer(CaptureTarget& kept) {
    if (kept && kept.use_count() == 1) {
        kept->reopen();
    } else {
        kept = std::make_shared<CaptureBuffer>();
    }
    return kept;
}

// Calls `body`, turning every way it can end into a stop payload (or none on success).
// A fatal stop was reported when it happened; an exception of another type is reported
// here, since nothing reported it on its way out. A body that returns with failed
// expectations ends in a stop that counts them.
template <class Body>
BodyEnding run_body(const CheckDescriptor& descriptor, const ExpectationTally& tally, Body&& body) {
    try {
        CheckResult result = body();
        if (const std::uint64_t failed = tally.failed.load()) {
            fatal_stop(std::to_string(failed) + (failed == 1 ? " expectation" : " expectations") + " failed",
                       declaration_of(descriptor));
        }
        if (!result.ok()) return {StopPayload{result.failure_text()}, std::nullopt};
        return {};
    } catch (const FatalStop& stop) {
        return {stop.payload(), std::nullopt};
    } catch (const detail::SkipRequest& skip) {
        return {std::nullopt, skip.reason};
    } catch (...) {
        StopPayload payload = escaped_exception_payload();
        report_stop(payload, declaration_of(descriptor));
        return {std::move(payload), std::nullopt};
    }
}

// Runs `body` with a fresh expectation tally and closes it when the body has ended: the
// first stop of a thread the check started comes back with the ending, and a stop after
// that is a late one.
template <class Body>
BodyEnding run_guarded(const CheckDescriptor& descriptor, ExpectationCounter& kept, TallyOwner owner, Body&& body) {
    const ExpectationCounter& tally = fresh_tally(kept, std::move(owner));
    const ExpectationCounter previous = set_expectation_tally(tally);
    struct Restore {
        ExpectationCounter previous;
        ~Restore() { set_expectation_tally(std::move(previous)); }
    } restore{previous};
    BodyEnding ending = run_body(descriptor, *tally, body);
    ending.thread_stop = tally->close();
    return ending;
}

// The outcome of a check whose thread stopped: the check's own failure (what its function
// reported) wins; a check that would have passed, or skipped itself, fails.
std::optional<CheckOutcome> thread_stop_outcome(const BodyEnding& ending, const CheckOutcome* own) {
    if (!ending.thread_stop || (own != nullptr && is_failure(*own))) return std::nullopt;
    return FailedWithMessage{thread_stop_text(*ending.thread_stop)};
}

struct Captured {
    BodyEnding ending;
    std::optional<Nanos> exec_time;
    std::string output;
};

// Runs `body` with the calling thread's output going into a fresh buffer (unless
// capture is off), timed when time limits are on or every check is measured.
template <class Body>
Captured run_captured(const CheckDescriptor& descriptor, bool no_capture, bool timed, CaptureTarget& kept_buffer,
                      ExpectationCounter& kept_tally, TallyOwner owner, Body&& body, WorkerBoard* board = nullptr) {
    const CaptureTarget& buffer = fresh_buffer(kept_buffer);
    const std::optional<CaptureMirror> mirror = board != nullptr && !no_capture ? board->claim(owner.tag) : std::nullopt;
    if (mirror) buffer->set_mirror(*mirror);
    const CaptureTarget previous = no_capture ? capture_target() : set_capture_target(buffer);
    const auto start = timed ? steady::now() : steady::time_point{};
    Captured result;
    result.ending = run_guarded(descriptor, kept_tally, std::move(owner), body);
    if (timed) result.exec_time = std::chrono::duration_cast<Nanos>(steady::now() - start);
    if (!no_capture) set_capture_target(previous);
    result.output = buffer->take();
    if (mirror) result.output = board->gather(*mirror, std::move(result.output));
    return result;
}

// A check that called brimlet::skip: reported exactly as an ignored check with the
// reason as its message (no execution time, no output), whatever its should-panic mode.
CompletedCheck skipped_check(std::uint64_t id, const SelectedCheck& check, std::optional<std::string_view> reason) {
    return {id, check, Ignored{}, std::nullopt, {}, std::nullopt, reason};
}

CompletedCheck run_plain(CheckRecord& record) {
    const CheckSettings& settings = record.settings;
    const std::uint64_t id = record.id;
    const SelectedCheck& check = record.check;
    const CheckFunction& function = check.descriptor->function;
    const bool timed = settings.time_limits.has_value() || settings.measure_every_check;
    // A worker's queue sends late stops on to the reporter; in this process they are
    // named here.
    const std::shared_ptr<LateThreadStops>& late = record.queue->late_stops();
    const TallyOwner owner{id + 1, check.descriptor->name, late ? late : in_process_late_stops()};
    Captured captured =
        run_captured(*check.descriptor, settings.no_capture, timed, record.buffer, record.tally, owner, [&] {
            if (const auto* plain = std::get_if<CheckFn>(&function)) return (*plain)();
            Bencher once(Bencher::Mode::Once);
            return std::get<BenchFn>(function)(once);
        }, settings.board);
    // The time is exec_time only under time limits: the other reports show it there.
    const std::optional<Nanos> exec_time = settings.time_limits ? captured.exec_time : std::nullopt;
    const BodyEnding& ending = captured.ending;
    if (ending.skipped) {
        if (auto failed = thread_stop_outcome(ending, nullptr)) {
            return {id, check, std::move(*failed), exec_time, std::move(captured.output), captured.exec_time};
        }
        return skipped_check(id, check, *ending.skipped);
    }
    CheckOutcome outcome = judge_outcome(*check.descriptor, ending.stop, settings.time_limits, exec_time);
    if (auto failed = thread_stop_outcome(ending, &outcome)) outcome = std::move(*failed);
    return {id, check, std::move(outcome), exec_time, std::move(captured.output), captured.exec_time};
}

}  // namespace

std::string thread_stop_text(std::string_view message) {
    return "a thread of the check stopped: " + std::string(message);
}

std::uint64_t in_process_late_stop_count() noexcept {
    return static_cast<const InProcessLateStops&>(*in_process_late_stops()).count.load(std::memory_order_relaxed);
}

ThreadSettings thread_settings(const LaunchContext& context) {
    return {context.stack_size, context.create, context.handler_stacks, context.planned};
}

void launch_check(const LaunchContext& context, CheckThreads& threads, std::uint64_t id, const SelectedCheck& check) {
    const RunOptions& options = *context.options;
    if (check.ignored() || !options.run_checks) {
        context.queue->push({id, check, Ignored{}, std::nullopt, {}});
        return;
    }
    reset_standard_streams();
    threads.start(id, check,
                  CheckSettings{options.no_capture, options.time_limits, context.measure_every_check, context.board},
                  context.queue);
}

void run_launched_check(CheckRecord& record, bool own_thread) {
    const CheckTagScope tag(record.id);
    // Descriptor names live as long as the process, so the thread only views its own.
    if (own_thread) set_current_thread_lasting_name(record.check.descriptor->name);
    try {
        record.completed.emplace(run_plain(record));
    } catch (const std::bad_alloc&) {
        end_for_lack_of_memory("while capturing the output of a check");
    }
}

CompletedCheck run_benchmark(const RunOptions& options, std::uint64_t id, const SelectedCheck& check, bool timed) {
    if (check.ignored()) return {id, check, Ignored{}, std::nullopt, {}};
    Bencher bencher(Bencher::Mode::Measure);
    const BenchFn function = std::get<BenchFn>(check.descriptor->function);
    CaptureTarget buffer;
    ExpectationCounter tally;
    const TallyOwner owner{id + 1, check.descriptor->name, in_process_late_stops()};
    Captured captured = run_captured(*check.descriptor, options.no_capture, timed, buffer, tally, owner,
                                     [&] { return function(bencher); });
    const BodyEnding& ending = captured.ending;
    if (!ending.stop) {
        if (auto failed = thread_stop_outcome(ending, nullptr)) {
            return {id, check, std::move(*failed), std::nullopt, std::move(captured.output), captured.exec_time};
        }
    }
    if (ending.skipped) return skipped_check(id, check, *ending.skipped);
    if (ending.stop) return {id, check, Failed{}, std::nullopt, std::move(captured.output), captured.exec_time};
    BenchSummary summary = bencher.iterated() ? summarize(bencher.samples(), bencher.bytes()) : BenchSummary{};
    return {id, check, Benchmarked{summary}, std::nullopt, std::move(captured.output), captured.exec_time};
}

BenchSummary summarize(std::vector<double> samples, std::uint64_t bytes_per_iteration) {
    BenchSummary summary;
    if (samples.empty()) return summary;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double fraction) {
        const double position = fraction * static_cast<double>(samples.size() - 1);
        const auto low = static_cast<std::size_t>(position);
        const std::size_t high = std::min(low + 1, samples.size() - 1);
        return samples[low] + (samples[high] - samples[low]) * (position - static_cast<double>(low));
    };
    const double low = at(0.05), high = at(0.95);
    for (double& sample : samples) sample = std::clamp(sample, low, high);
    summary.median = at(0.5);
    summary.min = samples.front();
    summary.max = samples.back();
    for (const double sample : samples) summary.sum += sample;
    const auto median_ns = static_cast<std::uint64_t>(summary.median);
    summary.mib_per_second = bytes_per_iteration * 1000 / std::max<std::uint64_t>(median_ns, 1);
    return summary;
}

}  // namespace brimlet::harness
