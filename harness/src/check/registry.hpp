#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/check.hpp>

namespace brimlet::harness {

// The checks the program declares with the macros, sorted by name byte by byte (then by
// file and line), made from the declarations' records once, on first use, and kept for
// the process; and the labels that would not survive a filter or a shell command line.
struct DeclaredChecks {
    std::vector<CheckDescriptor> checks;
    std::vector<std::string> label_problems;
};
const DeclaredChecks& declared_checks();

// The problem of a generated check's label: empty, or holding characters other than
// letters, digits, "_", "-" and "."; none for a good label.
std::string label_problem(std::string_view name, std::string_view label, std::string_view what);

// What is wrong with the declared checks, one text per problem: `label_problems`, then
// every name that `checks` (sorted by name) holds more than once.
std::vector<std::string> declaration_problems(std::span<const std::string> label_problems,
                                              std::span<const CheckDescriptor> checks);

}  // namespace brimlet::harness
