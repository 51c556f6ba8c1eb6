#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brimlet::harness {

// The one seam through which the harness reads environment settings, so that tests can
// hand it a fixed set instead of the process's.
class Environment {
public:
    virtual ~Environment() = default;
    // The value, or empty when the variable is unset.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
const Environment& process_environment();

class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}

    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace brimlet::harness
