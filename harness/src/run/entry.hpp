#pragma once

#include <span>
#include <string>
#include <vector>

#include <brimlet/check.hpp>
#include "io/environment.hpp"
#include "io/sink.hpp"
#include "run/run_loop.hpp"

namespace brimlet::harness {

// What the entry reads from the process, replaceable for tests and test programs.
struct EntrySettings {
    const Environment* environment = &process_environment();
    Sink* out = &standard_output();
    // Its stack size is replaced by the one the environment gives.
    RunLoopSettings loop;
};

// The harness from the command line to the exit status: help (0), a command-line error
// (101), a listing (0, or 101 on an output error), or a run (0 when nothing failed,
// else 101). A fatal stop outside every check, reported on standard error, gives 101.
int run_harness(std::span<const std::string> arguments, std::span<const CheckDescriptor> registry,
                const EntrySettings& settings = {});

// The process's own arguments, program name first.
std::vector<std::string> process_arguments();

}  // namespace brimlet::harness
