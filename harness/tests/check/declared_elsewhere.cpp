#include <brimlet/declare.hpp>

// A declaration in a second file: its registration runs in this file's static
// initialisers, in whatever order the linker gives the files.
namespace declared {

BRIMLET_CHECK(mu_from_another_file, brimlet::kind(brimlet::CheckKind::Integration)) {}

}  // namespace declared
