#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <utility>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/service/scheduling/duration.hpp>
#include <brimlet/service/scheduling/time_point.hpp>
#include <brimlet/service/sync/sync_status.hpp>

namespace brimlet {

inline void PrintTo(const SourceLocation& where, std::ostream* os) {
    *os << where.file << ':' << where.line << ':' << where.column;
}

}  // namespace brimlet

namespace brimlet::service {

// Readable failure output for the value types under test.
inline void PrintTo(const Duration& d, std::ostream* os) {
    *os << debug_text(d) << " (" << d.seconds << " s, " << d.nanoseconds << " ns)";
}
inline void PrintTo(const TimePoint& t, std::ostream* os) { *os << t.ticks << " ticks"; }
inline void PrintTo(SyncStatus status, std::ostream* os) { *os << debug_text(status); }

}  // namespace brimlet::service

namespace brimlet::service_tests {

// Keeps the stop reports of the stops a test provokes off the test's output, and counts
// the stops that reached the hook; the hook in force before the test comes back after it.
class SilentStops : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = set_stop_hook([this](const StopEvent&) { ++reported_; });
    }
    void TearDown() override { set_stop_hook(std::move(previous_)); }

    int reported() const { return reported_.load(); }

private:
    StopHook previous_;
    std::atomic<int> reported_{0};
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

}  // namespace brimlet::service_tests
