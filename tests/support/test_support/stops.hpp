#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::test_support {

// What the stop hook saw of one stop, copied out of the event.
struct SeenStop {
    std::string thread_name;
    std::uint64_t thread_id = 0;
    StopPayload payload;
    SourceLocation location;
    bool can_unwind = true;
};

// Keeps the reports of the stops a test provokes off the test's output and records every
// stop that reaches the hook, from any thread; the hook in force before the test comes
// back after it.
class SilentStops : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = set_stop_hook([this](const StopEvent& event) {
            const std::lock_guard lock(mutex_);
            seen_.push_back({std::string(event.thread_name), event.thread_id, event.payload, event.location,
                             event.can_unwind});
        });
    }
    void TearDown() override { set_stop_hook(std::move(previous_)); }

    // The stops seen so far, in the order they reached the hook.
    std::vector<SeenStop> reported_stops() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    StopHook previous_;
    mutable std::mutex mutex_;
    std::vector<SeenStop> seen_;
};

// The fatal stop that `statement` ends in, or nothing when it returns normally.
template <class Statement>
std::optional<FatalStop> stop_of(Statement&& statement) {
    try {
        std::forward<Statement>(statement)();
    } catch (const FatalStop& stop) {
        return stop;
    }
    return std::nullopt;
}

// The message of the fatal stop `statement` ends in, or a test failure when it returns.
template <class Statement>
std::string stop_message(Statement&& statement) {
    const std::optional<FatalStop> stop = stop_of(std::forward<Statement>(statement));
    if (!stop) {
        ADD_FAILURE() << "expected a fatal stop";
        return {};
    }
    return std::string{stop->message()};
}

}  // namespace brimlet::test_support

namespace brimlet {

inline void PrintTo(const SourceLocation& where, std::ostream* os) {
    *os << where.file << ':' << where.line << ':' << where.column;
}

}  // namespace brimlet
