/*
 * Shares the stop helpers with the option tests and builds readable names for parameterised cases.
 */
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "test_support/golden.hpp"
#include "test_support/stops.hpp"

namespace brimlet::harness::testing {

using test_support::SilentStops;
using test_support::stop_message;

// A parameterised case's name from its label: "3_repeated_long_flag".
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    // The index keeps names unique when labels differ only in punctuation; "--h is -h" at index 14
    // becomes "14___h_is__h".
    std::string name = std::to_string(param_info.index) + "_";
    for (const char* p = param_info.param.label; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

}  // namespace brimlet::harness::testing
