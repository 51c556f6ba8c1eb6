/*
 * Holds the calling thread's tally in a thread-local slot that the getter, the setter and the
 * presence test share, so a change on one thread leaves other threads' slots alone.
 */
#include <brimlet/expectation_tally.hpp>

#include <utility>

#include "thread_inheritance.hpp"
#include "thread_slot.hpp"

namespace brimlet {
namespace {

thread_local constinit detail::ThreadSlot<ExpectationTally> thread_tally;

}  // namespace

ExpectationCounter expectation_tally() noexcept { return thread_tally.get(); }

ExpectationCounter set_expectation_tally(ExpectationCounter tally) noexcept {
    return thread_tally.exchange(std::move(tally));
}

bool detail::has_expectation_tally() noexcept { return thread_tally.raw() != nullptr; }

}  // namespace brimlet
