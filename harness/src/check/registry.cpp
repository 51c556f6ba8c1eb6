#include "check/registry.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>
#include <vector>

#include <brimlet/declare.hpp>

namespace brimlet {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<CheckDescriptor> checks;
    std::vector<std::string> problems;
};

// Function-local, so that it exists before the first static initialiser of any file
// registers into it, whatever order the files are initialised in.
Registry& registry() {
    static Registry instance;
    return instance;
}

// What a label may hold so that "name::label" needs no quoting on a shell command line
// and means itself in a filter.
bool is_plain_label(std::string_view label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

}  // namespace

namespace detail {

void register_check(const CheckDescriptor& descriptor) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.checks.push_back(descriptor);
}

void register_problem(std::string problem) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.problems.push_back(std::move(problem));
}

std::string_view scoped_name(std::string_view scope_function, std::string_view name) {
    // "const char* a::{anonymous}::b::brimlet_scope_of_x()" from GCC, "const char
    // *a::(anonymous namespace)::b::brimlet_scope_of_x()" from clang: the path lies
    // between the return type and the function's own name.
    const std::string_view return_type = "const char";
    std::string_view path = scope_function;
    if (path.starts_with(return_type)) path.remove_prefix(return_type.size());
    while (!path.empty() && (path.front() == ' ' || path.front() == '*')) path.remove_prefix(1);
    const std::size_t own = path.rfind("brimlet_scope_of_");
    path = own == std::string_view::npos ? std::string_view{} : path.substr(0, own);

    std::string scoped;
    while (!path.empty()) {
        const std::size_t end = path.find("::");
        const std::string_view part = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 2);
        if (part.empty() || part == "{anonymous}" || part == "(anonymous namespace)") continue;
        scoped += part;
        scoped += "::";
    }
    if (scoped.empty()) return name;
    scoped += name;
    return keep_text(scoped);
}

std::string_view generated_name(std::string_view name, std::string_view label, std::string_view what) {
    std::string full{name};
    full += "::";
    full += label;
    if (!is_plain_label(label)) {
        register_problem("the label `" + std::string(label) + "` of " + std::string(what) + " of `" +
                         std::string(name) +
                         "` is empty or holds characters other than letters, digits, `_`, `-` and `.`");
    }
    return keep_text(full);
}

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

std::vector<CheckDescriptor> registered_checks() {
    std::vector<CheckDescriptor> checks;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        checks = r.checks;
    }
    // Static initialisers run in link order; the registry must not depend on it.
    std::sort(checks.begin(), checks.end(), [](const CheckDescriptor& a, const CheckDescriptor& b) {
        return std::tie(a.name, a.source_path, a.start_line) < std::tie(b.name, b.source_path, b.start_line);
    });
    return checks;
}

namespace harness {

std::vector<std::string> declaration_problems(const std::vector<CheckDescriptor>& checks) {
    std::vector<std::string> problems;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        problems = r.problems;
    }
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
}  // namespace brimlet
