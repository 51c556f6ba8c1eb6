#include "run/launch.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <brimlet/capture.hpp>
#include <brimlet/thread_identity.hpp>
#include <brimlet/bench.hpp>

namespace brimlet::harness {
namespace {

using steady = std::chrono::steady_clock;

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type->name();
    std::free(demangled);
    return name;
}

// Calls `body`, turning every way it can end into a stop payload (or none on success).
// A fatal stop was reported when it happened; an exception of another type is reported
// here, since nothing reported it on its way out.
template <class Body>
StopOutcome run_guarded(Body&& body) {
    try {
        CheckResult result = body();
        if (!result.ok()) return StopPayload{result.failure_text()};
        return std::nullopt;
    } catch (const FatalStop& stop) {
        return stop.payload();
    } catch (...) {
        StopPayload payload{NonTextPayload{current_exception_type()}};
        report_stop(payload, SourceLocation{"<unknown>", 0, 0});
        return payload;
    }
}

struct Captured {
    StopOutcome stop;
    std::optional<Nanos> exec_time;
    std::string output;
};

// Runs `body` with the calling thread's output going into a fresh buffer (unless
// capture is off), timed when time limits are on or every check is measured.
template <class Body>
Captured run_captured(bool no_capture, bool timed, Body&& body) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    const CaptureTarget previous = no_capture ? capture_target() : set_capture_target(buffer);
    const auto start = timed ? steady::now() : steady::time_point{};
    Captured result;
    result.stop = run_guarded(body);
    if (timed) result.exec_time = std::chrono::duration_cast<Nanos>(steady::now() - start);
    if (!no_capture) set_capture_target(previous);
    result.output = buffer->contents();
    return result;
}

// What a check thread needs of the options, copied: a check abandoned by fail-fast may
// outlive the run.
struct CheckSettings {
    bool no_capture;
    std::optional<TimeLimits> time_limits;
    bool measure_every_check;
};

CompletedCheck run_plain(const CheckSettings& settings, std::uint64_t id, const SelectedCheck& check) {
    const CheckFunction& function = check.descriptor.function;
    const bool timed = settings.time_limits.has_value() || settings.measure_every_check;
    Captured captured = run_captured(settings.no_capture, timed, [&] {
        if (const auto* plain = std::get_if<CheckFn>(&function)) return (*plain)();
        Bencher once(Bencher::Mode::Once);
        return std::get<BenchFn>(function)(once);
    });
    // The time is exec_time only under time limits: the other reports show it there.
    const std::optional<Nanos> exec_time = settings.time_limits ? captured.exec_time : std::nullopt;
    CheckOutcome outcome = judge_outcome(check.descriptor, captured.stop, settings.time_limits, exec_time);
    return {id, check, std::move(outcome), exec_time, std::move(captured.output), captured.exec_time};
}

}  // namespace

std::optional<CheckThread> launch_check(const LaunchContext& context, std::uint64_t id, const SelectedCheck& check) {
    const RunOptions& options = *context.options;
    if (check.descriptor.ignore || !options.run_checks) {
        context.queue->push({id, check, Ignored{}, std::nullopt, {}});
        return std::nullopt;
    }
    auto body = [settings = CheckSettings{options.no_capture, options.time_limits, context.measure_every_check},
                 queue = context.queue, id,
                 check](bool own_thread) {
        if (own_thread) set_current_thread_name(std::string{check.descriptor.name});
        // Delivery is the thread's last act, so a delivered result is final: every stop of
        // the check is caught before it, and after it only the thread's end remains, where a
        // stop (in a thread_local's destructor, say) escapes a noexcept destructor and ends
        // the process. No thread can stop after reporting success, and joining settles
        // nothing.
        queue->push(run_plain(settings, id, check));
    };
    return CheckThread::start_or_run(std::move(body), context.stack_size, context.create);
}

CompletedCheck run_benchmark(const RunOptions& options, std::uint64_t id, const SelectedCheck& check, bool timed) {
    if (check.descriptor.ignore) return {id, check, Ignored{}, std::nullopt, {}};
    Bencher bencher(Bencher::Mode::Measure);
    const BenchFn function = std::get<BenchFn>(check.descriptor.function);
    Captured captured = run_captured(options.no_capture, timed, [&] { return function(bencher); });
    if (captured.stop) return {id, check, Failed{}, std::nullopt, std::move(captured.output), captured.exec_time};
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
