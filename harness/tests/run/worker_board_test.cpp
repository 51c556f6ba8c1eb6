// The board a worker shares with its reporter, over plain memory: a check's output is
// there as it prints, a late writer of a check whose slot went to another leaves it
// alone, and what did not fit is named.
#include "run/worker_board.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimlet::harness {
namespace {

class WorkerBoardTest : public ::testing::Test {
protected:
    static constexpr std::size_t slots = 2;
    std::vector<std::uint64_t> memory_ = std::vector<std::uint64_t>(WorkerBoard::bytes_for(slots) / 8 + 1, 0);
    WorkerBoard board_{memory_.data(), slots};
};

TEST_F(WorkerBoardTest, ACheckOutputIsThereUntilItsResultHasLeft) {
    const std::optional<CaptureMirror> mirror = board_.claim(7);
    ASSERT_TRUE(mirror);
    CaptureBuffer buffer;
    buffer.set_mirror(*mirror);
    buffer.append("printed ");
    buffer.append("so far\n");
    EXPECT_EQ(board_.output_of(7), "printed so far\n");
    EXPECT_EQ(board_.output_of(8), std::nullopt);

    // A forked process's copy of the buffer writes beside it: the slot holds more.
    CaptureBuffer forked;
    forked.set_mirror(*mirror);
    forked.append("the child\n");
    EXPECT_EQ(board_.gather(*mirror, buffer.take()), "printed so far\nthe child\n");

    board_.release(7);
    EXPECT_EQ(board_.output_of(7), std::nullopt);
    // The slot is another check's now: the late writer leaves it alone.
    ASSERT_TRUE(board_.claim(9));
    ASSERT_TRUE(board_.claim(10));
    forked.append("too late\n");
    EXPECT_EQ(board_.output_of(9), "");
    EXPECT_EQ(board_.output_of(10), "");
    EXPECT_EQ(board_.claim(11), std::nullopt);  // every slot taken

    board_.clear();
    EXPECT_EQ(board_.output_of(9), std::nullopt);
    EXPECT_TRUE(board_.claim(11));
}

TEST_F(WorkerBoardTest, OutputBeyondTheRoomIsNamed) {
    const std::optional<CaptureMirror> mirror = board_.claim(1);
    ASSERT_TRUE(mirror);
    CaptureBuffer buffer;
    buffer.set_mirror(*mirror);
    const std::string whole(WorkerBoard::slot_bytes + 10, 'x');
    buffer.append(whole);
    EXPECT_EQ(board_.output_of(1), std::string(WorkerBoard::slot_bytes, 'x') +
                                       "\n[10 more bytes of output were lost with the worker]\n");
    // The check's own buffer has it all.
    EXPECT_EQ(board_.gather(*mirror, buffer.take()), whole);
}

}  // namespace
}  // namespace brimlet::harness
