#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/environment.hpp"

namespace brimlet::harness {

// The environment settings the harness reads, by role.
inline constexpr std::string_view unstable_setting = "BRIMLET_TEST_UNSTABLE";
inline constexpr std::string_view no_capture_setting = "BRIMLET_TEST_NOCAPTURE";
inline constexpr std::string_view shuffle_setting = "BRIMLET_TEST_SHUFFLE";
inline constexpr std::string_view shuffle_seed_setting = "BRIMLET_TEST_SHUFFLE_SEED";
inline constexpr std::string_view unit_time_setting = "BRIMLET_TEST_TIME_UNIT";
inline constexpr std::string_view integration_time_setting = "BRIMLET_TEST_TIME_INTEGRATION";
inline constexpr std::string_view doc_time_setting = "BRIMLET_TEST_TIME_DOC";
inline constexpr std::string_view thread_count_setting = "BRIMLET_TEST_THREADS";

// The setting's value, or empty when it is unset or its value is not valid UTF-8: a
// value that is not text counts as absent.
std::optional<std::string> read_setting(const Environment& environment, std::string_view name);

}  // namespace brimlet::harness
