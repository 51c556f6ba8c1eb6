#include <brimlet/check.hpp>

#include <deque>
#include <mutex>

namespace brimlet {

std::string termination_failure_text(long long code) {
    return "the test returned a termination value with a non-zero status code (" + std::to_string(code) +
           ") which indicates a failure";
}

}  // namespace brimlet

namespace brimlet {

namespace detail {

std::string_view keep_text(std::string_view text) {
    // Never freed: the texts end up in descriptors, and threads abandoned by a run may
    // still read those while the process exits.
    static std::mutex mutex;
    static auto* const kept = new std::deque<std::string>;
    const std::lock_guard lock(mutex);
    return kept->emplace_back(text);
}

}  // namespace detail

void skip(std::string_view reason) {
    throw detail::SkipRequest{reason.empty() ? std::nullopt : std::optional{detail::keep_text(reason)}};
}

}  // namespace brimlet
