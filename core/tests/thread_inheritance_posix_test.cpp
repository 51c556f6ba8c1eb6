// Threads started with the system's own calls, not spawn_captured, inherit what the
// starting thread works for: capture target, expectation tally and check tag. They let
// them go again when they end, however they end.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>
#include "acting_check.hpp"

namespace brimlet {
namespace {

using testing::Body;
using testing::Starter;

// The ways a program starts a thread, each waited for before it returns.
const Starter starters[] = {
    {"std::thread", [](Body body) { std::thread(std::move(body)).join(); }},
    {"pthread_create", &testing::start_with_pthread},
    {"std::async", [](Body body) { std::async(std::launch::async, std::move(body)).get(); }},
};

// What a thread saw of its inheritance.
struct Seen {
    CaptureTarget target;
    ExpectationCounter tally;
    std::uint64_t tag = 0;
};

// The calling thread as a check's thread (tag 7): target, tally and tag set, emptied
// again.
struct WorksForACheck : testing::ActingCheck {
    WorksForACheck() : ActingCheck(7) {}
};

TEST(ThreadInheritance, EveryWayOfStartingAThreadInheritsTheCheck) {
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        CaptureTarget buffer;
        ExpectationCounter tally;
        Seen child, grandchild;
        std::thread([&] {
            const WorksForACheck check;
            buffer = check.buffer;
            tally = check.tally;
            std::cout << "check\n";
            starter.run([&] {
                child = {capture_target(), expectation_tally(), check_tag()};
                std::cout << "child cout\n";
                std::printf("child printf %d\n", 1);
                ++expectation_tally()->failed;
                starter.run([&] {
                    grandchild = {capture_target(), expectation_tally(), check_tag()};
                    eprint("grandchild\n");
                });
            });
            std::cout << "check again\n";
        }).join();

        EXPECT_EQ(child.target, buffer);
        EXPECT_EQ(child.tally, tally);
        EXPECT_EQ(child.tag, 7u);
        EXPECT_EQ(grandchild.target, buffer);
        EXPECT_EQ(grandchild.tally, tally);
        EXPECT_EQ(grandchild.tag, 7u);
        child = grandchild = {};
        EXPECT_EQ(buffer->contents(), "check\nchild cout\nchild printf 1\ngrandchild\ncheck again\n");
        EXPECT_EQ(tally->failed.load(), 1u);
        // Every thread has let its share go: only this test holds them now.
        EXPECT_EQ(buffer.use_count(), 1);
        EXPECT_EQ(tally.use_count(), 1);
    }
}

TEST(ThreadInheritance, AThreadStartedOutsideEveryCheckInheritsNothing) {
    install_capture_routing();
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        Seen seen{std::make_shared<CaptureBuffer>(), std::make_shared<ExpectationTally>(), 1};
        starter.run([&] { seen = {capture_target(), expectation_tally(), check_tag()}; });
        EXPECT_EQ(seen.target, nullptr);
        EXPECT_EQ(seen.tally, nullptr);
        EXPECT_EQ(seen.tag, 0u);
    }
}

// Only a tag (capture off) or only a tally is inherited too.
TEST(ThreadInheritance, EachPartIsInheritedOnItsOwn) {
    std::uint64_t tag = 0;
    ExpectationCounter tally;
    std::thread([&] {
        set_check_tag(3);
        std::thread([&] { tag = check_tag(); }).join();
        set_check_tag(0);
        const auto own = std::make_shared<ExpectationTally>();
        set_expectation_tally(own);
        std::thread([&] { tally = expectation_tally(); }).join();
        set_expectation_tally(nullptr);
        EXPECT_EQ(tally, own);
    }).join();
    EXPECT_EQ(tag, 3u);
    EXPECT_NE(tally, nullptr);
}

// A thread that prints from a thread_local destructor: its output still counts.
struct PrintsAtThreadEnd {
    ~PrintsAtThreadEnd() { print("thread_local destructor\n"); }
};
thread_local PrintsAtThreadEnd prints_at_thread_end;

void* ends_by_pthread_exit(void*) {
    (void)&prints_at_thread_end;
    std::cout << "before pthread_exit\n";
    pthread_exit(nullptr);
}

void* ends_by_cancel(void*) {
    std::cout << "before the cancel\n";
    for (;;) {
        pthread_testcancel();
        ::usleep(1000);
    }
}

// pthread_exit and cancellation unwind the thread: the inheritance is let go all the
// same, and only after the thread's thread_local destructors.
TEST(ThreadInheritance, AThreadThatEndsByPthreadExitOrCancelLetsItGo) {
    CaptureTarget buffer;
    std::thread([&] {
        const WorksForACheck check;
        buffer = check.buffer;
        pthread_t thread{};
        ASSERT_EQ(pthread_create(&thread, nullptr, &ends_by_pthread_exit, nullptr), 0);
        pthread_join(thread, nullptr);
        ASSERT_EQ(pthread_create(&thread, nullptr, &ends_by_cancel, nullptr), 0);
        ::usleep(2000);
        pthread_cancel(thread);
        pthread_join(thread, nullptr);
    }).join();
    EXPECT_EQ(buffer->contents(), "before pthread_exit\nthread_local destructor\nbefore the cancel\n");
    EXPECT_EQ(buffer.use_count(), 1);
}

// A thread that ends by a fatal stop lets the inheritance go like any other, and its
// stop is the check's.
TEST(ThreadInheritance, AThreadThatEndsByAFatalStopLetsItGo) {
    for (const Starter& starter : {starters[0], starters[1]}) {
        SCOPED_TRACE(starter.name);
        CaptureTarget buffer;
        ExpectationCounter tally;
        std::optional<std::string> stopped;
        std::thread([&] {
            const WorksForACheck check;
            buffer = check.buffer;
            tally = check.tally;
            starter.run([] { fatal_stop("escaped the thread"); });
            stopped = check.tally->close();
        }).join();
        EXPECT_EQ(stopped, "escaped the thread");
        EXPECT_NE(buffer->contents().find(":\nescaped the thread\n"), std::string::npos) << buffer->contents();
        EXPECT_EQ(buffer.use_count(), 1);
        EXPECT_EQ(tally.use_count(), 1);
    }
}

// A fatal stop that escapes such a thread ends the thread and is kept by the check's
// tally (expectation_tally_test.cpp). With nobody to tell of it (a tally closed without
// a harness behind it), as with spawn_captured, the check's output, the stop report
// included, goes to standard output (here joined to standard error, which the death test
// reads) and the process aborts.
TEST(ThreadInheritanceDeathTest, AFatalStopWithNobodyToTellShowsTheOutputAndAborts) {
    for (const Starter& starter : {starters[0], starters[1]}) {
        SCOPED_TRACE(starter.name);
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                const WorksForACheck check;
                std::cout << "captured before\n";
                (void)check.tally->close();
                starter.run([] { fatal_stop("escaped the thread"); });
            },
            ::testing::KilledBySignal(SIGABRT),
            "captured before\n\nthread '<unnamed>' \\([0-9]+\\) panicked at [^\n]+:\nescaped the thread\n");
    }
}

}  // namespace
}  // namespace brimlet
