#pragma once

#include <vector>

#include "options/run_options.hpp"
#include "outcome/outcome.hpp"

namespace brimlet::harness {

// The entries of `selected` (in selection order) that belong to `shard`: position i
// goes to shard i mod count, so every entry lands in exactly one shard and the shards
// differ in size by at most one.
std::vector<SelectedCheck> keep_shard(std::vector<SelectedCheck> selected, const Shard& shard);

}  // namespace brimlet::harness
