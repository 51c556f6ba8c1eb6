#include "run/worker_start.hpp"

#include <gtest/gtest.h>

namespace brimlet::harness {
namespace {

// A process with one thread is copied whether or not its program file can be run
// again; one with more threads starts the program again, or keeps its checks when the
// program file cannot be reached.
TEST(WorkerStart, EachStateOfTheProcessGetsItsWay) {
    struct Case {
        bool single_thread;
        bool program_file_runnable;
        WorkerStart expected;
    };
    const Case cases[] = {
        {true, true, WorkerStart::Copy},
        {true, false, WorkerStart::Copy},
        {false, true, WorkerStart::ProgramAgain},
        {false, false, WorkerStart::NoWorker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.single_thread << " " << c.program_file_runnable);
        EXPECT_EQ(worker_start_for(c.single_thread, c.program_file_runnable), c.expected);
    }
}

}  // namespace
}  // namespace brimlet::harness
