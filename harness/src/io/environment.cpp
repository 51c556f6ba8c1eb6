/*
 * Looks names up in an in-memory map, keeping an empty value distinct from an unset one.
 */
#include "io/environment.hpp"

namespace brimlet::harness {

std::optional<std::string> MapEnvironment::get(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace brimlet::harness
