#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include <brimlet/source_location.hpp>

namespace brimlet {
namespace {

constexpr std::string_view this_file = "core/tests/source_location_test.cpp";

SourceLocation here(SourceLocation where = SourceLocation::current(sizeof("here") - 1)) { return where; }

SourceLocation here_after(int, int, SourceLocation where = SourceLocation::current(sizeof("here_after") - 1)) {
    return where;
}

SourceLocation pass(SourceLocation where) { return where; }

// Both compilers must agree on the column of the call's first character, and the file
// must be the repository-relative path the build's prefix map leaves.
TEST(SourceLocation, AnUnqualifiedCallReportsItsFirstCharacter) {
    const std::uint32_t line = __LINE__;
    const SourceLocation assigned = here();
    const SourceLocation spread = here_after(1,
                                             2);
    const SourceLocation indented =
                here();
    const SourceLocation nested = pass(here());

    EXPECT_EQ(assigned, (SourceLocation{this_file, line + 1, 37}));
    EXPECT_EQ(spread, (SourceLocation{this_file, line + 2, 35}));
    EXPECT_EQ(indented, (SourceLocation{this_file, line + 5, 17}));
    EXPECT_EQ(nested, (SourceLocation{this_file, line + 6, 40}));
    EXPECT_EQ(here().line, __LINE__);
}

#define LOCATE(...) SourceLocation::of_macro(sizeof("LOCATE(" #__VA_ARGS__) - 1)

// A macro's location is its invocation's first character on both compilers, with or
// without arguments and wherever the invocation stands in the line.
TEST(SourceLocation, AMacroReportsItsFirstCharacter) {
    const std::uint32_t line = __LINE__;
    const SourceLocation bare = LOCATE();
    const SourceLocation with_arguments = LOCATE(1 < 2, "why");
    const SourceLocation nested = pass(LOCATE(x));

    EXPECT_EQ(bare, (SourceLocation{this_file, line + 1, 33}));
    EXPECT_EQ(with_arguments, (SourceLocation{this_file, line + 2, 43}));
    EXPECT_EQ(nested, (SourceLocation{this_file, line + 3, 40}));
}

}  // namespace
}  // namespace brimlet
