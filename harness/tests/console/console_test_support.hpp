#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_output.hpp"
#include "io/sink.hpp"
#include "outcome/outcome.hpp"
#include "report/report_formatter.hpp"
#include "term/terminal.hpp"
#include "test_support/harness/scripted_run.hpp"
#include "test_support/golden.hpp"

namespace brimlet::harness::testing {

using namespace std::chrono_literals;

// A terminal that writes colour changes into `text` as "<fg N>" and "<reset>", and
// notices any call made after a failure it reported: the first error must end the
// operation. With `fail_after` set, the write that would take the report's own bytes
// (markers not counted) past that many writes what fits and fails with `write_error`;
// `fail_color_call` fails the n-th colour change (counted from 1) with `color_error`.
class FakeTerminal final : public Terminal {
public:
    IoStatus write(std::string_view bytes) override {
        note_call();
        if (fail_after && written_ + bytes.size() > *fail_after) {
            text.append(bytes.substr(0, *fail_after - written_));
            written_ = *fail_after;
            failed_ = true;
            return write_error;
        }
        text.append(bytes);
        written_ += bytes.size();
        return std::nullopt;
    }
    IoStatus flush() override {
        note_call();
        ++flushes;
        return std::nullopt;
    }
    Result<bool> set_foreground(std::uint8_t color) override {
        if (auto error = color_call()) return *error;
        text += "<fg " + std::to_string(color) + ">";
        return can_show_colors;
    }
    Result<bool> reset() override {
        if (auto error = color_call()) return *error;
        text += "<reset>";
        return can_show_colors;
    }

    std::string text;
    std::size_t flushes = 0;
    std::optional<std::size_t> fail_after;
    OutputError write_error = OutputError::from_errno(28);
    std::optional<int> fail_color_call;
    OutputError color_error = OutputError::invalid_data("unknown capability");
    bool can_show_colors = true;
    int color_calls = 0;
    int calls_after_failure = 0;

private:
    void note_call() {
        if (failed_) ++calls_after_failure;
    }
    IoStatus color_call() {
        note_call();
        ++color_calls;
        if (fail_color_call && color_calls == *fail_color_call) {
            failed_ = true;
            return color_error;
        }
        return std::nullopt;
    }
    std::size_t written_ = 0;
    bool failed_ = false;
};

// A check of the check program, by name.
inline CheckDescriptor check_named(std::string_view name, CheckKind kind = CheckKind::Integration) {
    CheckDescriptor d = descriptor(name, kind);
    d.source_path = "crates/service/tests/scheduler_tests";
    return d;
}

inline SelectedCheck selected(const CheckDescriptor& d, NameFill fill = NameFill::None) { return {lasting(d), fill}; }

// Plays the run loop's part: report each result, then count it.
class RunDriver {
public:
    explicit RunDriver(ReportFormatter& formatter) : formatter_(formatter) {}

    void start(std::uint64_t count, std::optional<std::uint64_t> seed = std::nullopt) {
        state.total = count;
        ASSERT_FALSE(formatter_.run_started(count, seed).has_value());
    }
    void finish(CompletedCheck result) {
        ASSERT_FALSE(formatter_.check_finished(result, state).has_value());
        record_result(state, std::move(result));
    }
    bool end(Nanos run_time = 10ms) {
        state.exec_time = run_time;
        const Result<bool> result = formatter_.run_finished(state);
        EXPECT_TRUE(result.ok());
        return result.ok() && result.value();
    }

    RunState state;

private:
    ReportFormatter& formatter_;
};

// Plays `report` (a function of the formatter) over formatters that `make` builds on
// terminals failing at each byte the whole report writes, in turn: the operation that
// meets the error must return it, with exactly the bytes before it written and no call
// made after it.
template <class Make, class Report>
void expect_each_write_error_ends_the_operation(Make make, Report report) {
    FakeTerminal whole;
    {
        auto formatter = make(ConsoleOutput(whole, &whole, false));
        ASSERT_FALSE(report(formatter).has_value());
    }
    for (std::size_t fail_after = 0; fail_after < whole.text.size(); ++fail_after) {
        SCOPED_TRACE(fail_after);
        FakeTerminal failing;
        failing.fail_after = fail_after;
        auto formatter = make(ConsoleOutput(failing, &failing, false));
        const IoStatus status = report(formatter);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(describe(*status), describe(failing.write_error));
        EXPECT_EQ(failing.text, whole.text.substr(0, fail_after));
        EXPECT_EQ(failing.calls_after_failure, 0);
    }
}

// The same for colour changes: each one of the coloured report fails in turn.
template <class Make, class Report>
void expect_each_colour_error_ends_the_operation(Make make, Report report) {
    FakeTerminal whole;
    {
        auto formatter = make(ConsoleOutput(whole, &whole, true));
        ASSERT_FALSE(report(formatter).has_value());
    }
    ASSERT_GT(whole.color_calls, 0);
    for (int failing_call = 1; failing_call <= whole.color_calls; ++failing_call) {
        SCOPED_TRACE(failing_call);
        FakeTerminal failing;
        failing.fail_color_call = failing_call;
        auto formatter = make(ConsoleOutput(failing, &failing, true));
        const IoStatus status = report(formatter);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->message, "unknown capability");
        EXPECT_EQ(failing.calls_after_failure, 0);
        EXPECT_EQ(failing.color_calls, failing_call);
    }
}

}  // namespace brimlet::harness::testing
