/*
 * Looks a setting up and drops a value that is not valid UTF-8, so callers only see text.
 */
#include "options/environment_settings.hpp"

#include "io/utf8.hpp"

namespace brimlet::harness {

std::optional<std::string> read_setting(const Environment& environment, std::string_view name) {
    auto value = environment.get(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace brimlet::harness
