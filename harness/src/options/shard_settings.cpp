/*
 * Reads which share of the checks a run takes from one of two pairs of environment settings. The
 * first pair takes precedence, and the runner's pair counts only when neither half of the first is
 * set, so a faulty first pair ends in an error rather than a fallback. Both go through the same
 * validation, which turns the raw text into numbers and checks them against each other.
 */
#include "options/shard_settings.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "options/environment_settings.hpp"
#include "options/number_syntax.hpp"

namespace brimlet::harness {
namespace {

struct SettingPair {
    std::string_view count;
    std::string_view index;
};

std::variant<std::uint64_t, CommandLineError> read_number(std::string_view name, const std::string& value) {
    const auto number = parse_number(value);
    if (const auto* error = std::get_if<NumberError>(&number)) {
        return CommandLineError{std::string{name} + " is `" + value +
                                "`, should be a number (error: " + std::string{reason_text(*error)} + ")"};
    }
    return std::get<std::uint64_t>(number);
}

// At least one of the two must be set, which the caller ensures with either_set: with both absent,
// the message would call the index setting given.
ShardOutcome read_pair(const Environment& environment, SettingPair names) {
    // Raw values: bytes that are not text are no number either, and must not pass for
    // an absent setting.
    const std::optional<std::string> count_text = environment.get(names.count);
    const std::optional<std::string> index_text = environment.get(names.index);
    if (!count_text || !index_text) {
        const std::string_view given = count_text ? names.count : names.index;
        const std::string_view missing = count_text ? names.index : names.count;
        return CommandLineError{std::string{given} + " is set but " + std::string{missing} +
                                " is not: set both or neither"};
    }
    const auto count = read_number(names.count, *count_text);
    if (const auto* error = std::get_if<CommandLineError>(&count)) return *error;
    const auto index = read_number(names.index, *index_text);
    if (const auto* error = std::get_if<CommandLineError>(&index)) return *error;

    Shard shard{std::get<std::uint64_t>(index), std::get<std::uint64_t>(count), std::nullopt};
    // Tested before the index, because no index is below 0 and the message would otherwise blame
    // the index setting instead of the count.
    if (shard.count == 0) {
        return CommandLineError{std::string{names.count} + " is `" + *count_text + "`, should be at least 1"};
    }
    // Indexes start at 0: a count of 3 accepts 0, 1 and 2, and refuses 3.
    if (shard.index >= shard.count) {
        return CommandLineError{std::string{names.index} + " is `" + *index_text + "`, should be less than " +
                                std::string{names.count} + " (`" + *count_text + "`)"};
    }
    return shard;
}

bool either_set(const Environment& environment, SettingPair names) {
    return environment.get(names.count).has_value() || environment.get(names.index).has_value();
}

}  // namespace

ShardOutcome read_shard_settings(const Environment& environment) {
    const SettingPair own{shard_count_setting, shard_index_setting};
    if (either_set(environment, own)) return read_pair(environment, own);

    const SettingPair runner{runner_shard_count_setting, runner_shard_index_setting};
    if (!either_set(environment, runner)) return std::optional<Shard>{};
    ShardOutcome outcome = read_pair(environment, runner);
    // On success read_pair returns a filled optional, so the inner dereference is valid; an error
    // passes through unchanged.
    if (auto* shard = std::get_if<std::optional<Shard>>(&outcome)) {
        (*shard)->status_file = environment.get(runner_shard_status_setting);
    }
    return outcome;
}

}  // namespace brimlet::harness
