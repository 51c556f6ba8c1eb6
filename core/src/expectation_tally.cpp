#include <brimlet/expectation_tally.hpp>

#include <utility>

namespace brimlet {
namespace {

thread_local ExpectationCounter thread_tally;

}  // namespace

ExpectationCounter expectation_tally() noexcept { return thread_tally; }

ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept {
    std::swap(thread_tally, tally);
    return tally;
}

}  // namespace brimlet
