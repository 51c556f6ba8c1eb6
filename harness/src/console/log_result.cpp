/*
 * Writes a finished check as one line of the log. The outcome variant is turned into words first,
 * then the name, the optional time and the line feed follow. A failed write ends the call at once,
 * so the pieces already written stay in the log as a partial line.
 */
#include "console/log_result.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "console/bench_text.hpp"
#include "console/time_text.hpp"

namespace brimlet::harness {
namespace {

std::string result_text(const CompletedCheck& completed) {
    const std::optional<std::string_view> message = ignore_message(completed);
    return std::visit(
        [&](const auto& outcome) -> std::string {
            using T = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<T, Passed>) {
                return "ok";
            } else if constexpr (std::is_same_v<T, Failed>) {
                return "failed";
            } else if constexpr (std::is_same_v<T, FailedWithMessage>) {
                return "failed: " + outcome.text;
            } else if constexpr (std::is_same_v<T, Ignored>) {
                if (!message) return "ignored";
                return "ignored: " + std::string(*message);
            } else if constexpr (std::is_same_v<T, Benchmarked>) {
                return bench_text(outcome.summary);
            } else {
                // The last branch takes whatever the others did not, so this stops the build when
                // the variant gains an alternative, which would otherwise be logged as an exceeded
                // time limit.
                static_assert(std::is_same_v<T, TimeLimitExceeded>);
                return "failed (time limit exceeded)";
            }
        },
        completed.outcome);
}

}  // namespace

IoStatus log_result(Sink& log, const CompletedCheck& completed) {
    std::string line = result_text(completed);
    line += ' ';
    line += completed.check.descriptor->name;
    if (auto error = log.write(line)) return error;
    if (completed.exec_time) {
        if (auto error = log.write(" <" + check_time_text(*completed.exec_time) + ">")) return error;
    }
    return log.write("\n");
}

}  // namespace brimlet::harness
