#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::harness::testing {

// Fatal stops under test are expected: keep their reports off the test output.
class SilentStops : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = set_stop_hook([](const StopEvent&) {});
    }
    void TearDown() override { set_stop_hook(std::move(previous_)); }

private:
    StopHook previous_;
};

// The message of the fatal stop `action` ends in, or a test failure when it returns.
template <class Action>
std::string stop_message(Action&& action) {
    try {
        action();
    } catch (const FatalStop& stop) {
        return std::string{stop.message()};
    }
    ADD_FAILURE() << "expected a fatal stop";
    return {};
}

// A parameterised case's name from its label: "3_repeated_long_flag".
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    std::string name = std::to_string(param_info.index) + "_";
    for (const char* p = param_info.param.label; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

// Compares with the golden file, or rewrites it when BRIMLET_UPDATE_BASELINES=1.
inline void expect_golden(const std::string& actual, const std::string& path) {
    const char* update = std::getenv("BRIMLET_UPDATE_BASELINES");
    if (update != nullptr && std::string_view{update} == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "golden file: " << path;
}

}  // namespace brimlet::harness::testing
