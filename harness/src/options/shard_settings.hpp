#pragma once

#include <optional>
#include <variant>

#include "io/environment.hpp"
#include "options/run_options.hpp"
#include "options/settings.hpp"

namespace brimlet::harness {

using ShardOutcome = std::variant<std::optional<Shard>, CommandLineError>;

// The shard of a run from BRIMLET_TEST_SHARD_COUNT and BRIMLET_TEST_SHARD_INDEX, or,
// when neither is set, from the test runner's TEST_TOTAL_SHARDS and TEST_SHARD_INDEX
// together with its TEST_SHARD_STATUS_FILE. Empty when no pair is set. A pair with one
// half missing, a value outside the number syntax, a count of 0 or an index that is not
// below the count is an error that names the settings: a run that silently ignored its
// shard would run checks twice or not at all.
ShardOutcome read_shard_settings(const Environment& environment);

}  // namespace brimlet::harness
