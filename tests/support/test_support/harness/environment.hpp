#pragma once

#include <string>
#include <utility>
#include <vector>

#include "io/environment.hpp"

namespace brimlet::harness::testing {

// Settings as a test writes them: names and values in order; a later one wins.
using Settings = std::vector<std::pair<std::string, std::string>>;

// An environment that holds exactly `settings`.
inline MapEnvironment environment_of(const Settings& settings) {
    MapEnvironment environment;
    for (const auto& [name, value] : settings) environment.set(name, value);
    return environment;
}

}  // namespace brimlet::harness::testing
