#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "brimlet/fatal_stop.hpp"
#include "harness/check.hpp"

namespace brimlet {

// A first serial runner: each check on the calling thread, one line per result.
void run_static_checks(std::span<const CheckDescriptor> registry) {
    bool failed = false;
    for (const CheckDescriptor& check : registry) {
        std::cout << "test " << check.name << " ... " << std::flush;
        bool ok = false;
        try {
            if (const auto* fn = std::get_if<CheckFn>(&check.function)) ok = (*fn)().ok();
        } catch (const FatalStop&) {
            ok = false;
        }
        std::cout << (ok ? "ok" : "FAILED") << '\n' << std::flush;
        failed = failed || !ok;
    }
    if (failed) std::exit(101);
}

}  // namespace brimlet
