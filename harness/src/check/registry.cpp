#include "check/registry.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include <brimlet/declare.hpp>

namespace brimlet {
namespace harness {
namespace {

// What a label may hold so that "name::label" needs no quoting on a shell command line
// and means itself in a filter.
bool is_plain_label(std::string_view label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

// The descriptor of the check `name` of the record `declared`; `index` is the row or type
// of a generated check.
CheckDescriptor descriptor_of(const detail::Declaration& declared, std::string_view name, std::size_t index) {
    CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = declared.file_text();
    descriptor.start_line = declared.line;
    descriptor.start_col = declared.column;
    descriptor.end_line = declared.line;
    descriptor.end_col = std::uint64_t{declared.column} + declared.written_size;
    descriptor.kind = CheckKind::Unit;
    if (const detail::DeclaredOptions* options = declared.options) {
        descriptor.ignore = options->ignore;
        descriptor.ignore_message = options->ignore_message;
        descriptor.should_panic = options->should_panic;
        descriptor.kind = options->kind;
    }
    switch (declared.shape) {
        case detail::DeclarationShape::Check: descriptor.function = declared.function.check; break;
        case detail::DeclarationShape::Bench: descriptor.function = declared.function.bench; break;
        case detail::DeclarationShape::Generated:
            descriptor.function = declared.function.generated->functions[index];
            break;
    }
    return descriptor;
}

// Moves each element of `items` to its place: `order[k]` is the position of the element
// that goes to position k. One cycle at a time, so nothing beyond one element is copied
// aside; `order` is used up.
template <class T>
void permute_in_place(std::vector<T>& items, std::vector<std::uint32_t>& order) {
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(items[start]);
        std::size_t at = start;
        for (;;) {
            const std::size_t from = order[at];
            order[at] = static_cast<std::uint32_t>(at);
            if (from == start) break;
            items[at] = std::move(items[from]);
            at = from;
        }
        items[at] = std::move(held);
    }
}

DeclaredChecks make_declared_checks() {
    DeclaredChecks declared;
    std::vector<std::pair<std::string_view, std::string>> problems;  // by the check's name
    std::size_t count = 0;
    detail::visit_declarations([&](const detail::Declaration& record) {
        count += record.shape == detail::DeclarationShape::Generated ? record.function.generated->count : 1;
    });
    // Each descriptor is made once, in record order, in a vector of the exact size; then
    // only positions of 4 bytes are sorted, and the descriptors moved into that order in
    // place, so that no second list of every check is held beside them.
    std::vector<CheckDescriptor>& checks = declared.checks;
    checks.reserve(count);
    detail::visit_declarations([&](const detail::Declaration& record) {
        if (record.shape != detail::DeclarationShape::Generated) {
            checks.push_back(descriptor_of(record, record.name_text(), 0));
            return;
        }
        // Names made at run time: the labels of rows and types.
        const detail::GeneratedChecks& generated = *record.function.generated;
        for (std::size_t i = 0; i < generated.count; ++i) {
            const std::string label = generated.label(i);
            std::string full{record.name_text()};
            full += "::";
            full += label;
            std::string problem = label_problem(record.name_text(), label, generated.what);
            const std::string_view name = detail::keep_text(full);
            if (!problem.empty()) problems.emplace_back(name, std::move(problem));
            checks.push_back(descriptor_of(record, name, i));
        }
    });
    // The records come in link order; the registry must not depend on it.
    std::vector<std::uint32_t> order(checks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const CheckDescriptor& x = checks[a];
        const CheckDescriptor& y = checks[b];
        if (x.name != y.name) return x.name < y.name;
        return std::tie(x.source_path, x.start_line) < std::tie(y.source_path, y.start_line);
    });
    permute_in_place(checks, order);
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& problem : problems) declared.label_problems.push_back(std::move(problem.second));
    return declared;
}

}  // namespace

const DeclaredChecks& declared_checks() {
    // Never destroyed: a check that a run abandons (fail-fast, an output error) still
    // reads its descriptor while the process exits.
    static const DeclaredChecks* const instance = new DeclaredChecks(make_declared_checks());
    return *instance;
}

std::string label_problem(std::string_view name, std::string_view label, std::string_view what) {
    if (is_plain_label(label)) return {};
    return "the label `" + std::string(label) + "` of " + std::string(what) + " of `" + std::string(name) +
           "` is empty or holds characters other than letters, digits, `_`, `-` and `.`";
}

std::vector<std::string> declaration_problems(std::span<const std::string> label_problems,
                                              std::span<const CheckDescriptor> checks) {
    std::vector<std::string> problems(label_problems.begin(), label_problems.end());
    for (std::size_t i = 1; i < checks.size(); ++i) {
        if (checks[i].name != checks[i - 1].name || (i >= 2 && checks[i - 2].name == checks[i].name)) continue;
        problems.push_back("more than one check is named `" + std::string(checks[i].name) + "` (" +
                           std::string(checks[i - 1].source_path) + ":" + std::to_string(checks[i - 1].start_line) +
                           " and " + std::string(checks[i].source_path) + ":" + std::to_string(checks[i].start_line) +
                           ")");
    }
    return problems;
}

}  // namespace harness

namespace detail {

std::string type_label(std::string_view compiler_name) {
    std::string name{compiler_name};
    const auto drop = [&](std::string_view part, std::string_view replacement) {
        for (std::size_t at = name.find(part); at != std::string::npos; at = name.find(part, at)) {
            name.replace(at, part.size(), replacement);
            at += replacement.size();
        }
    };
    drop("{anonymous}::", "");
    drop("(anonymous namespace)::", "");
    drop("std::__cxx11::", "std::");
    std::string label;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == ':' || c == '.';
        if (plain) {
            label += c;
        } else if (c == '*') {
            label += "_ptr";
        } else if (c == '&') {
            label += "_ref";
        } else {
            label += '_';
        }
    }
    // One "_" for each run of them, none at the ends; "::" becomes "." so that the label
    // stays one part of the name.
    std::string tidy;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label.compare(i, 2, "::") == 0) {
            tidy += '.';
            ++i;
        } else if (label[i] == ':') {
            tidy += '_';
        } else if (label[i] != '_' || (!tidy.empty() && tidy.back() != '_')) {
            tidy += label[i];
        }
    }
    while (!tidy.empty() && tidy.back() == '_') tidy.pop_back();
    return tidy;
}

}  // namespace detail

std::vector<CheckDescriptor> registered_checks() { return harness::declared_checks().checks; }

}  // namespace brimlet
