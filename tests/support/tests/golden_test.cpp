// The golden-file comparer: it must fail on a missing or different file, leave the
// actual text beside it, and rewrite the file only when asked to with exactly "1".
#include "test_support/golden.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "test_support/files.hpp"

namespace brimlet::test_support {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch paths, so a golden file or actual text left by one test can't
// affect another.
class GoldenFile : public ::testing::Test {
protected:
    // Must stay declared first: members initialise in declaration order, and both paths below are
    // derived from this directory.
    const ScratchDirectory scratch_;
    const fs::path golden_ = scratch_.path() / "report.txt";
    const fs::path beside_ = actual_path(golden_);
};

TEST_F(GoldenFile, AMissingFileFailsNamingItAndIsNotCreated) {
    // The setting is passed as an argument, so this call can be tested apart from the environment;
    // nullptr stands for an unset variable. An empty optional would mean success.
    const auto failure = golden_failure(golden_, "new text\n", nullptr);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(golden_.string() + " is missing"), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(golden_));
    EXPECT_EQ(read_file(beside_), "new text\n");

    // Through the test framework, whatever the variable says in the test's own run.
    const char* setting = std::getenv("BRIMLET_UPDATE_GOLDEN");
    // Copied into a string because the pointer from getenv may not survive the unsetenv below.
    const std::optional<std::string> saved = setting ? std::optional<std::string>(setting) : std::nullopt;
    ::unsetenv("BRIMLET_UPDATE_GOLDEN");
    // The macro catches the expected failure and checks its text, so this test still passes. Were
    // the variable still "1", the file would be created and no failure raised.
    EXPECT_NONFATAL_FAILURE(expect_golden(golden_, "new text\n"), golden_.string() + " is missing");
    if (saved) ::setenv("BRIMLET_UPDATE_GOLDEN", saved->c_str(), 1);
    EXPECT_FALSE(fs::exists(golden_));
}

TEST_F(GoldenFile, AMismatchLeavesTheActualTextBesideAndShowsTheLines) {
    ASSERT_TRUE(write_file(golden_, "same\nold line\nsame again\n"));
    const auto failure = golden_failure(golden_, "same\nnew\tline\nsame again", nullptr);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(golden_.string()), std::string::npos) << *failure;
    EXPECT_NE(failure->find(beside_.string()), std::string::npos) << *failure;
    EXPECT_NE(failure->find("@@ from line 2 @@\n same\n-old line\n-same again\n+new\\x09line\n"
                            "+same again  (no line feed at the end)\n"),
              std::string::npos)
        << *failure;
    EXPECT_EQ(read_file(golden_), "same\nold line\nsame again\n");
    EXPECT_EQ(read_file(beside_), "same\nnew\tline\nsame again");

    // A later match takes the stale actual text away.
    EXPECT_EQ(golden_failure(golden_, "same\nold line\nsame again\n", nullptr), std::nullopt);
    EXPECT_FALSE(fs::exists(beside_));
}

TEST_F(GoldenFile, RewritesOnlyWhenTheSettingIsExactlyOne) {
    // The last three would pass if the value were trimmed or parsed as a number.
    for (const char* setting : {"0", "", "yes", "true", "1 ", " 1", "01"}) {
        SCOPED_TRACE(setting);
        // Restored every round so that one wrong rewrite can't affect the next setting.
        ASSERT_TRUE(write_file(golden_, "stored\n"));
        EXPECT_TRUE(golden_failure(golden_, "changed\n", setting).has_value());
        EXPECT_EQ(read_file(golden_), "stored\n");
    }
    EXPECT_EQ(golden_failure(golden_, "changed\n", "1"), std::nullopt);
    EXPECT_EQ(read_file(golden_), "changed\n");
    // The refused rounds above left actual text here, so the rewrite has to clear it.
    EXPECT_FALSE(fs::exists(beside_));

    // With "1" a missing file is created rather than reported.
    fs::remove(golden_);
    EXPECT_EQ(golden_failure(golden_, "created\n", "1"), std::nullopt);
    EXPECT_EQ(read_file(golden_), "created\n");
}

}  // namespace
}  // namespace brimlet::test_support
