/*
 * Validates the declared checks and runs the harness over them; both entry points share this path
 * and differ in where arguments come from and how the status is delivered.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <brimlet/declare.hpp>
#include "check/registry.hpp"
#include "run/entry.hpp"

namespace brimlet {
namespace {

constexpr int failure_status = 101;

// Checks the declarations, then runs the harness over them with `arguments`.
int run_declared(const std::vector<std::string>& arguments) {
    const harness::DeclaredChecks& declared = harness::declared_checks();
    const std::vector<std::string> problems = harness::declaration_problems(declared.label_problems, declared.checks);
    // Any problem ends the run before the harness starts, with every problem listed, not just the
    // first.
    if (!problems.empty()) {
        std::string lines;
        for (const std::string& problem : problems) lines += "error: " + problem + "\n";
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        return failure_status;
    }
    return harness::run_harness(arguments, declared.checks);
}

}  // namespace

void run_registered_checks() {
    const int status = run_declared(harness::process_arguments());
    // Zero returns to the caller, whose code goes on; any other status ends the process here.
    if (status != 0) {
        std::fflush(nullptr);
        std::exit(status);
    }
}

int run_registered_checks(int argc, char** argv) {
    // Without a usable argv, the arguments are read from the system instead.
    if (argc < 1 || argv == nullptr) return run_declared(harness::process_arguments());
    return run_declared(std::vector<std::string>(argv, argv + argc));
}

}  // namespace brimlet
