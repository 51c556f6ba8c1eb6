/*
 * Turns raw arguments into per-option matches and free arguments, driven by an OptionTable. Each
 * argument is first resolved to named options by the long or the short helper; scan_arguments then
 * attaches values and counts occurrences in one place for both forms. Matches are indexed by table
 * row, which is what lets an OptionId look them up. Failures travel back as variant values, not
 * exceptions.
 */
#include "options/scanner.hpp"

#include <optional>
#include <string_view>

#include "io/utf8.hpp"

namespace brimlet::harness {
namespace {

// One option named by an argument, with the name as the user wrote it for messages.
struct NamedOption {
    std::size_t index = 0;
    std::string name;
    // Present but empty for "--name=", which is not the same as absent: only an absent one makes
    // the scan take the next argument as the value.
    std::optional<std::string> attached;
};

ParseFailure unrecognized(std::string_view name) { return {"Unrecognized option: '" + std::string{name} + "'"}; }

bool is_one_character(std::string_view name) noexcept { return !name.empty() && character_length(name) == name.size(); }

// "--name" or "--name=value"; a one-character name is that short option, so that
// "--h" is "-h" and "--Z=x" is "-Z x".
std::variant<NamedOption, ParseFailure> name_long_form(const OptionTable& table, std::string_view body) {
    // Only the first '=' splits, so "--skip=a=b" gives the name "skip" and the value "a=b".
    // Without one, find returns npos and substr keeps the whole body.
    const auto equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const auto index = is_one_character(name) ? table.find_short(name) : table.find_long(name);
    if (!index) return unrecognized(name);
    NamedOption named{*index, std::string{name}, std::nullopt};
    if (equals != std::string_view::npos) named.attached = std::string{body.substr(equals + 1)};
    return named;
}

// "-abc": each character a short option, until one that takes a value swallows the rest.
std::variant<std::vector<NamedOption>, ParseFailure> name_short_forms(const OptionTable& table,
                                                                      std::string_view characters) {
    std::vector<NamedOption> named;
    while (!characters.empty()) {
        const std::string_view name = characters.substr(0, character_length(characters));
        characters.remove_prefix(name.size());
        const auto index = table.find_short(name);
        if (!index) return unrecognized(name);
        // Nothing is stripped from the rest: "-Zx" gives the value "x", and "-Z=x" gives "=x". As
        // the last character, the option stays without a value here and the scan looks to the next
        // argument.
        if (table[*index].value == ValueKind::Required && !characters.empty()) {
            named.push_back({*index, std::string{name}, std::string{characters}});
            break;
        }
        named.push_back({*index, std::string{name}, std::nullopt});
    }
    return named;
}

}  // namespace

ScanOutcome scan_arguments(const OptionTable& table, std::span<const std::string> arguments) {
    ScanResult result;
    // Options that were not given need an entry too, so that a lookup by OptionId finds a count of
    // 0.
    result.matches.resize(table.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            result.free_arguments.insert(result.free_arguments.end(),
                                         arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        // A lone "-" and an empty argument are free arguments; the size test also makes
        // argument[1] below valid.
        if (argument.size() < 2 || argument[0] != '-') {
            result.free_arguments.push_back(argument);
            continue;
        }
        std::vector<NamedOption> named;
        if (argument[1] == '-') {
            auto one = name_long_form(table, std::string_view{argument}.substr(2));
            if (auto* failure = std::get_if<ParseFailure>(&one)) return std::move(*failure);
            named.push_back(std::get<NamedOption>(std::move(one)));
        } else {
            auto several = name_short_forms(table, std::string_view{argument}.substr(1));
            if (auto* failure = std::get_if<ParseFailure>(&several)) return std::move(*failure);
            named = std::get<std::vector<NamedOption>>(std::move(several));
        }
        for (NamedOption& option : named) {
            OptionMatches& matches = result.matches[option.index];
            if (table[option.index].value == ValueKind::None) {
                if (option.attached) return ParseFailure{"Option '" + option.name + "' does not take an argument"};
            } else if (option.attached) {
                matches.values.push_back(std::move(*option.attached));
            } else if (i + 1 < arguments.size()) {
                // The next argument is the value whatever it looks like, "--list" included.
                matches.values.push_back(arguments[++i]);
            } else {
                return ParseFailure{"Argument to option '" + option.name + "' missing"};
            }
            ++matches.count;
        }
    }
    // The counts mix short and long spellings, so the message uses the table's name and not the
    // one typed.
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (table[index].occurs == Occurrence::Once && result.matches[index].count > 1) {
            return ParseFailure{"Option '" + table[index].primary_name() + "' given more than once"};
        }
    }
    return result;
}

}  // namespace brimlet::harness
