// A check program whose checks are all declared one by one with BRIMLET_CHECK in the
// generated files beside it: what a large real suite costs in start-up, memory and code.
#include <brimlet/declare.hpp>

#include "declared_body.hpp"

namespace brimlet::bench {

void declared_body(int index) { asm volatile("" : : "r"(index)); }

}  // namespace brimlet::bench

int main() { brimlet::run_registered_checks(); }
