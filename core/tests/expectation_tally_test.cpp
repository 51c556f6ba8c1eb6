// A fatal stop that escapes a thread a check started, whichever way it was started, ends
// that thread only: the check's tally keeps the first such stop for the check's result
// while the check runs, and hands a stop after the check has closed it to the harness.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>
#include "test_support/stops.hpp"
#include "acting_check.hpp"

namespace brimlet {
namespace {

using testing::Body;
using testing::Starter;

// The ways a check starts a thread, each waited for before it returns.
const Starter starters[] = {
    {"spawn_captured", [](Body body) { spawn_captured(std::move(body)).join(); }},
    {"std::thread", [](Body body) { std::thread(std::move(body)).join(); }},
    {"pthread_create", &testing::start_with_pthread},
};

// What the harness would be told of late stops.
class RecordingLateStops final : public LateThreadStops {
public:
    void thread_stopped_late(std::uint64_t tag, std::string_view check_name, std::string_view message) override {
        const std::lock_guard lock(mutex_);
        seen_.push_back(std::to_string(tag) + " " + std::string(check_name) + ": " + std::string(message));
    }
    std::vector<std::string> seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// The calling thread as the thread of check 4 (tag 5), "the_check".
using ACheck = testing::ActingCheck;
constexpr std::uint64_t the_check_tag = 5;

TEST(ThreadStops, TheFirstStopOfAThreadOfARunningCheckIsKeptAndTheCheckGoesOn) {
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        const auto late = std::make_shared<RecordingLateStops>();
        CaptureTarget buffer;
        std::optional<std::string> kept;
        std::thread([&] {
            const ACheck check(the_check_tag, late);
            buffer = check.buffer;
            std::cout << "before\n";
            starter.run([] { fatal_stop("the first stop"); });
            starter.run([] { throw FatalStop(NonTextPayload{"Widget"}, SourceLocation{"here.cpp", 1, 2}); });
            std::cout << "after\n";
            kept = check.tally->close();
        }).join();
        EXPECT_EQ(kept, "the first stop");
        EXPECT_TRUE(late->seen().empty());
        // The report of the stop raised by fatal_stop stays in the check's output; the
        // check's own thread printed on after both.
        const std::string output = buffer->contents();
        EXPECT_EQ(output.rfind("before\n\nthread '<unnamed>' (", 0), 0u) << output;
        EXPECT_NE(output.find(":\nthe first stop\n"), std::string::npos) << output;
        EXPECT_EQ(output.substr(output.size() - 6), "after\n") << output;
    }
}

// Stops whose reports are kept off the test's output.
using SilentThreadStops = test_support::SilentStops;

// Once the check has closed its tally (its result is settled), a stop goes to the
// harness with the check's tag and name, and the message as the report shows it.
TEST_F(SilentThreadStops, AStopAfterTheCheckClosedItsTallyGoesToTheHarness) {
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        const auto late = std::make_shared<RecordingLateStops>();
        std::optional<std::string> kept = "not closed";
        std::thread([&] {
            const ACheck check(the_check_tag, late);
            kept = check.tally->close();
            starter.run([] { fatal_stop("after the check"); });
            starter.run([] { throw FatalStop(NonTextPayload{"Widget"}, SourceLocation{"here.cpp", 1, 2}); });
        }).join();
        EXPECT_EQ(kept, std::nullopt);
        EXPECT_EQ(late->seen(),
                  (std::vector<std::string>{"5 the_check: after the check",
                                            "5 the_check: non-text payload of type `Widget`"}));
    }
}

// A tally is opened again for the next check that runs where it ran: nothing of the last
// check's stops, counts or late reports stays.
TEST_F(SilentThreadStops, OpeningTheTallyAgainForgetsTheLastCheck) {
    const auto late = std::make_shared<RecordingLateStops>();
    ExpectationTally tally;
    tally.open(1, "first", late);
    ++tally.failed;
    EXPECT_TRUE(tally.thread_stopped("of the first check"));
    (void)tally.close();
    tally.open(2, "second", nullptr);
    EXPECT_EQ(tally.failed.load(), 0u);
    EXPECT_EQ(tally.close(), std::nullopt);
    EXPECT_FALSE(tally.thread_stopped("with nobody to tell")) << "a closed tally without a harness";
    EXPECT_TRUE(late->seen().empty());
}

}  // namespace
}  // namespace brimlet
