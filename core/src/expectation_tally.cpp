#include <brimlet/expectation_tally.hpp>

#include <utility>

#include "thread_slot.hpp"

namespace brimlet {
namespace {

thread_local constinit detail::ThreadSlot<ExpectationTally> thread_tally;

}  // namespace

ExpectationCounter expectation_tally() noexcept { return thread_tally.get(); }

ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept {
    return thread_tally.exchange(std::move(tally));
}

}  // namespace brimlet
