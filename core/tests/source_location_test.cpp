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

TEST(SourceLocation, DisplayPathDropsTheExtension) {
    const struct {
        std::string_view file;
        std::string_view shown;
    } cases[] = {
        {"crates/service/src/runtime/startup.cpp", "crates/service/src/runtime/startup"},
        {"crates/service/tests/scheduler_tests", "crates/service/tests/scheduler_tests"},
        {"dir.v2/file", "dir.v2/file"},
        {"a/b.tar.gz", "a/b.tar"},
        {"plain.cpp", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(display_path(c.file), c.shown);
    }
    static_assert(display_path("core/src/capture.cpp") == "core/src/capture");
}

}  // namespace
}  // namespace brimlet
