/*
 * Selects the limits' threshold for a check's kind; a kind without its own field leaves the switch
 * and gets the fixed pair after it.
 */
#include "options/run_options.hpp"

namespace brimlet::harness {

TimeThreshold threshold_for(const TimeLimits& limits, CheckKind kind) noexcept {
    switch (kind) {
        case CheckKind::Unit: return limits.unit;
        case CheckKind::Integration: return limits.integration;
        case CheckKind::Doc: return limits.doc;
        case CheckKind::Unknown: break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace brimlet::harness
