/*
 * Touches real files in a scratch folder and checks what is left on disk: a missing file appears
 * empty, an existing one gets a new time but keeps its contents, and a refusal carries the errno.
 * The last test passes the result of touch_file_at to remove_touched_file, which must leave the
 * path alone once another file stands there.
 */
#include "io/touch_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_support/files.hpp"

namespace brimlet::harness {
namespace {

namespace fs = std::filesystem;

class TouchFile : public test_support::ScratchFiles {};

using test_support::read_file;

TEST_F(TouchFile, CreatesAMissingFileEmpty) {
    const std::string file = path("status");
    EXPECT_EQ(std::nullopt, touch_file(file));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ("", read_file(file));
}

// The time is set back to 1 January 2000 first, so no clock comparison is needed.
TEST_F(TouchFile, RenewsTheTimeOfAnExistingFileAndKeepsItsContents) {
    const std::string file = path("status");
    // The temporary stream closes at the end of this statement, so the write is over before the
    // time is set back; a later flush would renew the time by itself.
    std::ofstream(file) << "kept";
    const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), old_times, 0));

    EXPECT_EQ(std::nullopt, touch_file(file));
    struct stat after {};
    ASSERT_EQ(0, ::stat(file.c_str(), &after));
    EXPECT_GT(after.st_mtim.tv_sec, 946684800);
    EXPECT_EQ("kept", read_file(file));
}

TEST_F(TouchFile, ReportsWhatStoodInTheWay) {
    const IoStatus missing_folder = touch_file(path("no_such_folder/status"));
    ASSERT_TRUE(missing_folder.has_value());
    EXPECT_EQ(ENOENT, missing_folder->code);
    EXPECT_EQ(OutputError::Kind::NotFound, missing_folder->kind);

    fs::create_directories(path("a_folder"));
    // A folder that already exists is refused, not given a new time.
    const IoStatus folder = touch_file(path("a_folder"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(EISDIR, folder->code);
}

// What a run removes at its end is the file it touched, not one that took its place.
TEST_F(TouchFile, RemovesOnlyTheFileItTouched) {
    const std::string file = path("premature");
    const Result<TouchedFile> touched = touch_file_at(file);
    ASSERT_TRUE(touched.ok());
    EXPECT_TRUE(touched.value().regular);
    // Written under another name while the touched file still exists, so the two cannot share an
    // inode number, as a file deleted and written anew might.
    std::ofstream(path("newer")) << "another file";
    fs::rename(path("newer"), file);

    remove_touched_file(touched.value());
    EXPECT_EQ("another file", read_file(file));

    // Touching again records the file that now stands there, so this removal must work; a
    // remove_touched_file that did nothing would pass the check above but fail here.
    const Result<TouchedFile> again = touch_file_at(file);
    ASSERT_TRUE(again.ok());
    remove_touched_file(again.value());
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace brimlet::harness
