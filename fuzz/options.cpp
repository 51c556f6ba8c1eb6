// The command line and the environment settings into RunOptions. The input is a list of
// fields separated by NUL bytes: a field that starts with 0x01 is an environment setting
// (its second byte picks the name, the rest is the value), every other field is an
// argument after the program name. A bad setting value is a fatal stop, an expected end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/fatal_stop.hpp>
#include "io/environment.hpp"
#include "io/sink.hpp"
#include "options/settings.hpp"

namespace {

// The settings the interpretation reads, the sharding ones included. The file-naming
// ones are left out: a fuzzer must not create files.
constexpr std::string_view setting_names[] = {
    "BRIMLET_TEST_UNSTABLE",     "BRIMLET_TEST_NOCAPTURE",        "BRIMLET_TEST_SHUFFLE",
    "BRIMLET_TEST_SHUFFLE_SEED", "BRIMLET_TEST_TIME_UNIT",        "BRIMLET_TEST_TIME_INTEGRATION",
    "BRIMLET_TEST_TIME_DOC",     "BRIMLET_TEST_THREADS",          "BRIMLET_TEST_SHARD_COUNT",
    "BRIMLET_TEST_SHARD_INDEX",  "TEST_TOTAL_SHARDS",             "TEST_SHARD_INDEX",
};

const bool silenced = [] {
    // Stops are expected here; their reports would only flood the fuzzer's output.
    brimlet::set_stop_hook([](const brimlet::StopEvent&) {});
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)silenced;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    brimlet::harness::MapEnvironment environment;
    std::vector<std::string> arguments{"scheduler_tests"};
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        const std::string_view field = input.substr(start, end - start);
        if (field.size() >= 2 && field[0] == '\x01') {
            const std::size_t which = static_cast<unsigned char>(field[1]) % std::size(setting_names);
            environment.set(std::string(setting_names[which]), std::string(field.substr(2)));
        } else {
            arguments.emplace_back(field);
        }
        start = end + 1;
    }
    brimlet::harness::StringSink out;
    try {
        const auto outcome = brimlet::harness::parse_command_line(arguments, environment, out);
        if (const auto* error = std::get_if<brimlet::harness::CommandLineError>(&outcome)) {
            if (error->message.empty()) __builtin_trap();
        }
    } catch (const brimlet::FatalStop& stop) {
        if (stop.message().empty()) __builtin_trap();
    }
    return 0;
}
