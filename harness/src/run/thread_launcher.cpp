#include "run/thread_launcher.hpp"

namespace brimlet::harness {

ThreadLauncher::~ThreadLauncher() {
    for (auto& [id, thread] : threads_) thread.detach();
}

void ThreadLauncher::launch(std::uint64_t id, const SelectedCheck& check) {
    std::optional<CheckThread> thread = launch_check(context_, id, check);
    if (thread) threads_.emplace(id, std::move(*thread));
}

std::optional<CompletedCheck> ThreadLauncher::next(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::optional<CompletedCheck> completed =
        deadline ? context_.queue->pop_until(*deadline) : std::optional<CompletedCheck>(context_.queue->pop());
    if (!completed) return completed;
    if (const auto found = threads_.find(completed->id); found != threads_.end()) {
        found->second.join();
        threads_.erase(found);
    }
    return completed;
}

}  // namespace brimlet::harness
