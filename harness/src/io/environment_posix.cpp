/*
 * Looks settings up with getenv, behind one stateless object that callers share.
 */
#include "io/environment.hpp"

#include <cstdlib>

namespace brimlet::harness {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override {
        // Copied because a string_view need not end in the null getenv expects.
        const char* value = std::getenv(std::string{name}.c_str());
        // A variable set to nothing still yields an empty string.
        if (value == nullptr) return std::nullopt;
        return std::string{value};
    }
};

}  // namespace

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

}  // namespace brimlet::harness
