/*
 * Checks the order in which default_concurrency looks for a thread count: the explicit argument,
 * then the environment setting, then the processor count. The processor count is passed in as a
 * function, so the stubs here can fix it or prove that it was not asked for.
 */
#include "options/concurrency.hpp"

#include <gtest/gtest.h>

#include <string>

#include "options/environment_settings.hpp"
#include "options_support.hpp"

namespace brimlet::harness {
namespace {

std::size_t six_processors() { return 6; }
std::size_t no_processors() { return 0; }
// Fails the test when called; the 1 is only there because a value has to be returned.
std::size_t unreachable_processors() {
    ADD_FAILURE() << "the processor count was asked for";
    return 1;
}

MapEnvironment threads_setting(std::string value) {
    MapEnvironment environment;
    environment.set(std::string{thread_count_setting}, std::move(value));
    return environment;
}

using DefaultConcurrency = testing::SilentStops;

// "not read" is no number and would stop the run if parsed, so the result 3 also shows that the
// setting was left alone.
TEST_F(DefaultConcurrency, TestThreadsComeFirst) {
    EXPECT_EQ(3u, default_concurrency(3, threads_setting("not read"), unreachable_processors));
}

TEST_F(DefaultConcurrency, ThenTheSetting) {
    EXPECT_EQ(2u, default_concurrency(std::nullopt, threads_setting("2"), unreachable_processors));
    EXPECT_EQ(8u, default_concurrency(std::nullopt, threads_setting("+8"), unreachable_processors));
}

TEST_F(DefaultConcurrency, ThenTheProcessorsAndAtLeastOne) {
    EXPECT_EQ(6u, default_concurrency(std::nullopt, MapEnvironment{}, six_processors));
    EXPECT_EQ(1u, default_concurrency(std::nullopt, MapEnvironment{}, no_processors));
    // A value that is not text counts as absent.
    EXPECT_EQ(6u, default_concurrency(std::nullopt, threads_setting("\xC0\xAF"), six_processors));
}

// An empty setting stops, unlike an absent one, which falls through to the processors. "0" is a
// number but not a positive one, and the last value is 2^64, one more than 64 bits hold.
TEST_F(DefaultConcurrency, BadSettingStops) {
    for (const std::string value : {"0", "", "abc", "-1", " 2", "18446744073709551616"}) {
        EXPECT_EQ("BRIMLET_TEST_THREADS is `" + value + "`, should be a positive integer.",
                  testing::stop_message(
                      [&] { default_concurrency(std::nullopt, threads_setting(value), six_processors); }));
    }
}

TEST(AvailableProcessors, ReportsAtLeastOneHere) { EXPECT_GE(available_processors(), 1u); }

}  // namespace
}  // namespace brimlet::harness
