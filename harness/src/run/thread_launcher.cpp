/*
 * Launches start check threads that share one result queue, which next() drains one result per
 * call.
 */
#include "run/thread_launcher.hpp"

namespace brimlet::harness {

void ThreadLauncher::launch(std::uint64_t id, const SelectedCheck& check) { launch_check(context_, threads_, id, check); }

std::optional<CompletedCheck> ThreadLauncher::next(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::optional<CompletedCheck> completed =
        deadline ? context_.queue->pop_until(*deadline) : std::optional<CompletedCheck>(context_.queue->pop());
    // Joined by id, since checks may finish in another order than launched; a passed deadline
    // leaves every thread unjoined.
    if (completed) threads_.join(completed->id);
    return completed;
}

}  // namespace brimlet::harness
