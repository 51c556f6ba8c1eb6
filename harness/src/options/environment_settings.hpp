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
inline constexpr std::string_view shard_count_setting = "BRIMLET_TEST_SHARD_COUNT";
inline constexpr std::string_view shard_index_setting = "BRIMLET_TEST_SHARD_INDEX";
// The names test runners such as Bazel set; read only when the two above are absent.
inline constexpr std::string_view runner_shard_count_setting = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view runner_shard_index_setting = "TEST_SHARD_INDEX";
inline constexpr std::string_view runner_shard_status_setting = "TEST_SHARD_STATUS_FILE";
// A run also writes its report for CI servers to the file this names.
inline constexpr std::string_view xml_output_file_setting = "XML_OUTPUT_FILE";

// The setting's value, or empty when it is unset or its value is not valid UTF-8: a
// value that is not text counts as absent.
std::optional<std::string> read_setting(const Environment& environment, std::string_view name);

}  // namespace brimlet::harness
