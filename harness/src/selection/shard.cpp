#include "selection/shard.hpp"

#include <cstdint>
#include <utility>

namespace brimlet::harness {

std::vector<SelectedCheck> keep_shard(std::vector<SelectedCheck> selected, const Shard& shard) {
    std::vector<SelectedCheck> kept;
    // A stride loop would wrap around for counts near the top of the 64-bit range.
    for (std::uint64_t position = 0; position < selected.size(); ++position) {
        if (position % shard.count == shard.index) kept.push_back(std::move(selected[position]));
    }
    return kept;
}

}  // namespace brimlet::harness
