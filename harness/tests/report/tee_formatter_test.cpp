#include "report/tee_formatter.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace brimlet::harness {
namespace {

// Errors of the two sides differ, so that a test sees whose error came back.
constexpr int console_error = ENOSPC;
constexpr int copy_error = EPIPE;

// Records each call as "<who> <event>" into a log shared by both sides, and fails the
// event named in `fail_at`.
class Recorder final : public ReportFormatter {
public:
    Recorder(std::string who, std::vector<std::string>& log, std::string fail_at = {}, bool passed = true)
        : who_(std::move(who)), log_(log), fail_at_(std::move(fail_at)), passed_(passed) {}

    IoStatus run_started(std::uint64_t count, std::optional<std::uint64_t> seed) override {
        return record("run_started " + std::to_string(count) + " " + (seed ? std::to_string(*seed) : "-"));
    }
    IoStatus check_started(const SelectedCheck& check) override {
        return record("check_started " + std::string{check.descriptor.name});
    }
    IoStatus check_timed_out(const SelectedCheck& check) override {
        return record("check_timed_out " + std::string{check.descriptor.name});
    }
    IoStatus check_finished(const CompletedCheck& completed, const RunState& state) override {
        return record("check_finished " + std::string{completed.check.descriptor.name} + " " +
                      std::to_string(state.passed));
    }
    Result<bool> run_finished(const RunState&) override {
        if (auto error = record("run_finished")) return *error;
        return passed_;
    }
    IoStatus discovery_started() override { return record("discovery_started"); }
    IoStatus check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) override {
        return record("check_discovered " + std::string{descriptor.name} + " " + std::string{type_word});
    }
    IoStatus discovery_finished(const DiscoveryCounts& counts) override {
        return record("discovery_finished " + std::to_string(counts.tests));
    }

private:
    IoStatus record(const std::string& event) {
        log_.push_back(who_ + " " + event);
        if (!fail_at_.empty() && event.rfind(fail_at_, 0) == 0) {
            return OutputError::from_errno(who_ == "copy" ? copy_error : console_error);
        }
        return std::nullopt;
    }

    std::string who_;
    std::vector<std::string>& log_;
    std::string fail_at_;
    bool passed_;
};

SelectedCheck selected(std::string_view name) {
    SelectedCheck check;
    check.descriptor.name = name;
    return check;
}

TEST(TeeFormatter, TheConsoleHearsEachEventFirstAndAloneHearsTheListing) {
    std::vector<std::string> log;
    TeeFormatter tee(std::make_unique<Recorder>("console", log), std::make_unique<Recorder>("copy", log));
    RunState state;
    state.passed = 1;
    CompletedCheck completed;
    completed.check = selected("alpha");

    EXPECT_EQ(std::nullopt, tee.run_started(2, 7));
    EXPECT_EQ(std::nullopt, tee.check_started(selected("alpha")));
    EXPECT_EQ(std::nullopt, tee.check_timed_out(selected("alpha")));
    EXPECT_EQ(std::nullopt, tee.check_finished(completed, state));
    const Result<bool> finished = tee.run_finished(state);
    ASSERT_TRUE(finished.ok());
    EXPECT_TRUE(finished.value());
    EXPECT_EQ(std::nullopt, tee.discovery_started());
    EXPECT_EQ(std::nullopt, tee.check_discovered(selected("alpha").descriptor, "test"));
    EXPECT_EQ(std::nullopt, tee.discovery_finished({1, 0, 0}));

    const std::vector<std::string> expected{
        "console run_started 2 7",        "copy run_started 2 7",
        "console check_started alpha",    "copy check_started alpha",
        "console check_timed_out alpha",  "copy check_timed_out alpha",
        "console check_finished alpha 1", "copy check_finished alpha 1",
        "console run_finished",           "copy run_finished",
        "console discovery_started",      "console check_discovered alpha test",
        "console discovery_finished 1",
    };
    EXPECT_EQ(expected, log);
}

// The first error ends the run: one of the console keeps the event from the copy, and
// one of the copy is the run's error as well.
TEST(TeeFormatter, EitherSidesErrorIsTheRunsError) {
    for (const char* who : {"console", "copy"}) {
        for (const char* event : {"run_started", "check_started", "check_timed_out", "check_finished"}) {
            std::vector<std::string> log;
            const bool console_fails = std::string{who} == "console";
            TeeFormatter tee(std::make_unique<Recorder>("console", log, console_fails ? event : ""),
                             std::make_unique<Recorder>("copy", log, console_fails ? "" : event));
            CompletedCheck completed;
            const std::string name{event};
            IoStatus status = name == "run_started"       ? tee.run_started(1, std::nullopt)
                              : name == "check_started"   ? tee.check_started(selected("a"))
                              : name == "check_timed_out" ? tee.check_timed_out(selected("a"))
                                                          : tee.check_finished(completed, RunState{});
            ASSERT_TRUE(status.has_value()) << who << " " << event;
            EXPECT_EQ(console_fails ? console_error : copy_error, status->code) << who << " " << event;
            EXPECT_EQ(console_fails ? 1u : 2u, log.size()) << who << " " << event;
        }
    }
}

TEST(TeeFormatter, TheConsoleDecidesTheOutcomeAndTheCopyCanStillFail) {
    std::vector<std::string> log;
    TeeFormatter failing_run(std::make_unique<Recorder>("console", log, "", false),
                             std::make_unique<Recorder>("copy", log));
    const Result<bool> failed = failing_run.run_finished(RunState{});
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(failed.value());

    TeeFormatter copy_fails(std::make_unique<Recorder>("console", log),
                            std::make_unique<Recorder>("copy", log, "run_finished"));
    const Result<bool> broken = copy_fails.run_finished(RunState{});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(copy_error, broken.error().code);

    log.clear();
    TeeFormatter console_fails(std::make_unique<Recorder>("console", log, "run_finished"),
                               std::make_unique<Recorder>("copy", log));
    ASSERT_FALSE(console_fails.run_finished(RunState{}).ok());
    EXPECT_EQ(std::vector<std::string>{"console run_finished"}, log);
}

}  // namespace
}  // namespace brimlet::harness
