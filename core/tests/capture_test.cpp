/*
 * Checks where printed bytes end up: in the calling thread's capture target while it has one, at
 * the real descriptors when it has none, and at standard error once the buffer's output was taken.
 * The tests share one pattern: a thread sets a CaptureBuffer as its target, prints, clears the
 * target, and the buffer's contents are compared with the exact text expected. Where real output
 * matters, RedirectedFd stands in front of a descriptor, and finish() must have restored it before
 * the results are compared. Threads are joined before their buffers are read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include <brimlet/thread_identity.hpp>

namespace brimlet {
namespace {

// Routing stays installed for the rest of the process, as in the harness; each test
// leaves the main thread without a capture target.
class CaptureRouting : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test of the fixture, so the call has to bear repeating within one
        // process.
        install_capture_routing();
        ASSERT_EQ(capture_target(), nullptr);
    }
    // Runs even when a failed ASSERT has left the test body early, so a target set there does not
    // swallow the next test's output.
    void TearDown() override { set_capture_target(nullptr); }
};

// Points a file descriptor at a temporary file until finish() hands back what reached it.
class RedirectedFd {
public:
    explicit RedirectedFd(int fd) : fd_(fd), file_(std::tmpfile()) {
        // Bytes still buffered from earlier output must leave before the switch, or they would
        // land in the temporary file and be taken for the test's own.
        flush_streams();
        // A second descriptor for the original destination keeps it open while fd_ points
        // elsewhere, so that finish() can put it back.
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_), fd_);
    }
    // A copy would restore and close the same descriptor and close the same file a second time.
    RedirectedFd(const RedirectedFd&) = delete;
    RedirectedFd& operator=(const RedirectedFd&) = delete;
    ~RedirectedFd() {
        // Restores the descriptor when a test leaves without calling finish(); the text is
        // dropped. After finish() saved_ is -1, so nothing is restored twice.
        if (saved_ >= 0) (void)finish();
        std::fclose(file_);
    }

    // Call it at most once: it uses up saved_. The flush comes first, while fd_ still leads to the
    // file; after the switch back, buffered bytes would go to the original destination and be
    // missing from the result.
    std::string finish() {
        flush_streams();
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        std::string text;
        // The duplicated descriptor shares its offset with file_, so the writes have left the
        // position at their end; reading has to start over from the beginning.
        std::rewind(file_);
        char chunk[256];
        // Appends by length, so a short last chunk needs no terminator and null bytes are kept. A
        // count of 0, at the end or on an error, ends the loop.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) text.append(chunk, n);
        return text;
    }

private:
    static void flush_streams() {
        // std::cout goes first, because it may hand its bytes to stdout's buffer, which the next
        // call then empties.
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    int fd_;
    std::FILE* file_;
    // -1 means that there is nothing to restore.
    int saved_ = -1;
};

TEST_F(CaptureRouting, EveryPrintingFacilityGoesToTheTargetInOrder) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    EXPECT_EQ(set_capture_target(buffer), nullptr);
    std::cout << "out " << 42 << ' ' << 1.5 << '\n';
    std::cerr << "err\n";
    std::clog << "log" << std::endl;
    print("print ");
    eprint("eprint\n");
    std::cout.write("raw", 3).put('!') << std::flush;
    // Getting the same buffer back shows that no printing call replaced or cleared the target.
    EXPECT_EQ(set_capture_target(nullptr), buffer);
    // One sequence across both streams: "print " has no newline and is followed directly by
    // "eprint", so pieces are joined as written, not line by line.
    EXPECT_EQ(buffer->contents(), "out 42 1.5\nerr\nlog\nprint eprint\nraw!");
}

TEST_F(CaptureRouting, WithoutATargetTheBytesReachTheStreams) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    std::string out;
    std::string err;
    {
        RedirectedFd redirected_out(STDOUT_FILENO);
        RedirectedFd redirected_err(STDERR_FILENO);
        // Captures one line while the descriptors are already redirected: if it leaked past the
        // buffer, it would show up in `out`.
        set_capture_target(buffer);
        std::cout << "captured\n";
        set_capture_target(nullptr);
        std::cout << "cout " << 7 << '\n';
        print("print\n");
        std::cerr << "cerr\n";
        std::clog << "clog\n";
        eprint("eprint\n");
        // Both descriptors are restored before the expectations run, so a failure message is not
        // written into the temporary files.
        err = redirected_err.finish();
        out = redirected_out.finish();
    }
    EXPECT_EQ(out, "cout 7\nprint\n");
    EXPECT_EQ(err, "cerr\nclog\neprint\n");
    EXPECT_EQ(buffer->contents(), "captured\n");
}

// Several threads print at once through every facility, each into a target of its own:
// each buffer must hold exactly its own thread's bytes, in the order written.
TEST_F(CaptureRouting, EachThreadHasItsOwnTarget) {
    constexpr int thread_count = 6;
    constexpr int line_count = 300;
    std::vector<std::shared_ptr<CaptureBuffer>> buffers;
    for (int i = 0; i < thread_count; ++i) buffers.push_back(std::make_shared<CaptureBuffer>());
    const auto line = [](int thread, int n) { return "thread " + std::to_string(thread) + " line " + std::to_string(n) + "\n"; };

    // Holds each thread until all six have set their targets, so that their printing overlaps.
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        // `i` is copied because the loop goes on changing it; the rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            set_capture_target(buffers[i]);
            start.arrive_and_wait();
            for (int n = 0; n < line_count; ++n) {
                const std::string text = line(i, n);
                // Neighbouring lines of a thread go through different facilities, 300 / 5 = 60
                // lines through each, so one that held its bytes back would break the order.
                switch (n % 5) {
                    case 0: std::cout << text; break;
                    case 1: std::cerr << text; break;
                    case 2: std::clog << text; break;
                    case 3: print(text); break;
                    default: eprint(text); break;
                }
            }
            // A thread empties its own slot before it ends, since the slot has no destructor to do
            // it (see thread_slot.hpp).
            set_capture_target(nullptr);
        });
    }
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < thread_count; ++i) {
        std::string expected;
        for (int n = 0; n < line_count; ++n) expected += line(i, n);
        EXPECT_EQ(buffers[i]->contents(), expected) << "thread " << i;
    }
}

TEST_F(CaptureRouting, SpawnedThreadsInheritTheTarget) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    // The target is set inside this thread, not in the main one, so what the children inherit can
    // only come from the thread that spawns them.
    std::thread check([&] {
        set_capture_target(buffer);
        std::cout << "before\n";
        spawn_captured(
            [](const std::string& word, int n) {
                std::cout << word << ' ' << n << '\n';
                // The second level: this thread's target was itself inherited. Joining at each
                // level fixes the order of the lines.
                spawn_captured([] { eprint("grandchild\n"); }).join();
            },
            std::string("child"), 3)
            .join();
        std::cout << "after\n";
        set_capture_target(nullptr);
    });
    check.join();
    EXPECT_EQ(buffer->contents(), "before\nchild 3\ngrandchild\nafter\n");
}

TEST_F(CaptureRouting, SpawnCapturedPassesOnTheTargetItFinds) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    CaptureTarget in_spawned_thread;
    spawn_captured([&] { in_spawned_thread = capture_target(); }).join();
    set_capture_target(nullptr);
    // Starts out non-null, so that finding null afterwards proves the spawned thread ran and saw
    // no target.
    CaptureTarget spawned_without_target = buffer;
    spawn_captured([&] { spawned_without_target = capture_target(); }).join();

    EXPECT_EQ(in_spawned_thread, buffer);
    EXPECT_EQ(spawned_without_target, nullptr);
}

// A thread that outlives its check still holds the check's buffer after the output was
// taken: whatever it prints then, through any facility and its stop report too, goes
// to standard error, so nothing is lost and standard output (the report) is untouched.
TEST_F(CaptureRouting, WritesAfterTheOutputWasTakenGoToStandardError) {
    const auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::cout << "before\n";
    // Taking the output closes the buffer though it is still this thread's target: from here on
    // append() returns false and contents() stays empty.
    EXPECT_EQ(buffer->take(), "before\n");
    std::string out;
    std::string err;
    {
        RedirectedFd redirected_out(STDOUT_FILENO);
        RedirectedFd redirected_err(STDERR_FILENO);
        std::cout << "cout\n";
        print("print\n");
        std::cerr << "cerr\n";
        eprint("eprint\n");
        try {
            fatal_stop("late stop");
        } catch (const FatalStop&) {
        }
        err = redirected_err.finish();
        out = redirected_out.finish();
    }
    set_capture_target(nullptr);
    EXPECT_EQ(out, "");
    // rfind with position 0 can match only at the start, so this is a prefix test: the four lines
    // come first, in the order written, and the stop report follows them.
    EXPECT_EQ(err.rfind("cout\nprint\ncerr\neprint\n", 0), 0u) << err;
    EXPECT_NE(err.find("' (" + std::to_string(current_thread_id()) + ") panicked at "), std::string::npos) << err;
    EXPECT_NE(err.find(":\nlate stop\n"), std::string::npos) << err;
    EXPECT_EQ(buffer->contents(), "");
    EXPECT_FALSE(buffer->append("more"));
}

}  // namespace
}  // namespace brimlet
