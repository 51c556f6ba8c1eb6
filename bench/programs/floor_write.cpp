// The floor of writing a report alone: the same registry and the same lines as a run,
// one write per line, and no threads.
//
//   floor_write COUNT
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "workload.hpp"

namespace {

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    std::vector<std::string> names;
    const auto registry = brimlet::bench::generated_registry(count, brimlet::check_fn<trivial>, names);
    brimlet::bench::write_all("\nrunning " + std::to_string(count) + " tests\n");
    for (const brimlet::CheckDescriptor& check : registry) {
        std::string line = "test ";
        line += check.name;
        line += " ... ok\n";
        brimlet::bench::write_all(line);
    }
    brimlet::bench::write_all("\ntest result: ok. " + std::to_string(count) +
              " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
}
