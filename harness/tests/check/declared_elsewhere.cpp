#include <brimlet/declare.hpp>

// A declaration in a second file: its record lands beside the other file's, in whatever
// order the linker gives the files.
namespace declared {

BRIMLET_CHECK(mu_from_another_file, brimlet::kind(brimlet::CheckKind::Integration)) {}

}  // namespace declared

// A table with a label that a shell would split, and a typed check: their names are
// made when the registry is.
namespace generated {

int ran = 0;

struct Row {
    const char* label;
    int value;
};

const Row rows[] = {{"two words", 2}, {"one", 1}};

BRIMLET_CHECK_TABLE(rows_of, rows, brimlet::ignore("generated")) { ran += row.value; }

using Sizes = brimlet::types<long, char>;

BRIMLET_CHECK_TYPED(sized, Sizes) { ran += static_cast<int>(sizeof(T)) * 10; }

}  // namespace generated
