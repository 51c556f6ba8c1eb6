/*
 * Settles how many checks run at once by asking three sources in turn and stopping at the first
 * that answers.
 */
#include "options/concurrency.hpp"

#include <string>
#include <variant>

#include <brimlet/fatal_stop.hpp>
#include "options/environment_settings.hpp"
#include "options/number_syntax.hpp"

namespace brimlet::harness {

std::uint64_t default_concurrency(std::optional<std::uint64_t> test_threads, const Environment& environment,
                                  ProcessorCount processors) {
    if (test_threads) return *test_threads;
    if (const auto value = read_setting(environment, thread_count_setting)) {
        const auto number = parse_number(*value);
        const auto* count = std::get_if<std::uint64_t>(&number);
        // A null count means the text did not parse; "0" parses but is refused as well, while "+4"
        // gives 4.
        if (count == nullptr || *count == 0) {
            fatal_stop(std::string{thread_count_setting} + " is `" + *value + "`, should be a positive integer.");
        }
        return *count;
    }
    const std::size_t count = processors();
    return count > 0 ? count : 1;
}

}  // namespace brimlet::harness
