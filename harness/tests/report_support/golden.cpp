/*
 * Compares a text with a stored file byte for byte, or writes the file and returns before any
 * comparison.
 */
#include "report_support/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace brimlet::harness::testing {

void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = "data/" + name;
    const char* update = std::getenv("BRIMLET_UPDATE_BASELINES");
    // The null test comes first because a string_view cannot be built from a null pointer. Any
    // value other than "1" still compares.
    if (update != nullptr && std::string_view(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(in) << "missing golden file " << path << "; run with BRIMLET_UPDATE_BASELINES=1 to create it";
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "golden file " << path;
}

}  // namespace brimlet::harness::testing
