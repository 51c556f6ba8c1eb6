#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "outcome/outcome.hpp"

namespace brimlet::harness {

// A CompletedCheck as bytes, for the trip from a worker process back to the reporting
// one. Both sides are the same program on the same machine, so numbers travel in the
// machine's own order. The descriptor stays behind: the reporting side knows which
// check it launched under the id, and puts that check back in. A field added
// to CompletedCheck or an outcome added to CheckOutcome is added here, on both sides.
// Appends the bytes to `out`.
void encode_completed(const CompletedCheck& completed, std::string& out);

// The record `bytes` encode, with `check` as its check; empty when the bytes are not
// such a record.
std::optional<CompletedCheck> decode_completed(std::string_view bytes, const SelectedCheck& check);

// The id of the record `bytes` encode, to find its check; empty when too short.
std::optional<std::uint64_t> encoded_id(std::string_view bytes);

// The other record of the trip: a fatal stop that escaped a thread of check `id` after
// the check's result had gone out, with the stop's message, for the reporting side to
// name the check. It starts with the id as a result's record does, then a kind that no
// outcome has, so decode_completed refuses it.
struct LateThreadStop {
    std::uint64_t id = 0;
    std::string message;
};
void encode_late_stop(const LateThreadStop& stop, std::string& out);
// The late stop `bytes` encode; empty when they are not such a record.
std::optional<LateThreadStop> decode_late_stop(std::string_view bytes);

}  // namespace brimlet::harness
