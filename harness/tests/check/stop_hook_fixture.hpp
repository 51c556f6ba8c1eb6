#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::check_tests {

// Keeps the reports of provoked stops off the test output and records where each stop
// that reached the hook came from; the previous hook comes back after the test.
class SilentStops : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = set_stop_hook([this](const StopEvent& event) {
            reported_.push_back(event.location);
            unwindable_.push_back(event.can_unwind);
        });
    }
    void TearDown() override { set_stop_hook(std::move(previous_)); }

    const std::vector<SourceLocation>& reported() const { return reported_; }
    const std::vector<bool>& unwindable() const { return unwindable_; }

private:
    StopHook previous_;
    std::vector<SourceLocation> reported_;
    std::vector<bool> unwindable_;
};

template <class Statement>
std::optional<FatalStop> stop_of(Statement&& statement) {
    try {
        std::forward<Statement>(statement)();
    } catch (const FatalStop& stop) {
        return stop;
    }
    return std::nullopt;
}

}  // namespace brimlet::check_tests

namespace brimlet {

inline void PrintTo(const SourceLocation& where, std::ostream* os) {
    *os << where.file << ':' << where.line << ':' << where.column;
}

}  // namespace brimlet
