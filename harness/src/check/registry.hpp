#pragma once

#include <string>
#include <vector>

#include <brimlet/check.hpp>

namespace brimlet::harness {

// What is wrong with the declared checks, one text per problem, in declaration order:
// the labels registration refused, then every name that `checks` (sorted by name)
// holds more than once.
std::vector<std::string> declaration_problems(const std::vector<CheckDescriptor>& checks);

}  // namespace brimlet::harness
