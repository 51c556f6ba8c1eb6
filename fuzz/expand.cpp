// Capability expansion with parameters: the first byte gives the number of parameters
// (up to nine), then four bytes each; the rest is the capability. It is expanded twice
// with the same variables, since %P in the first may feed %g in the second.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "term/expand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 10, (size - 1) / 4);
    std::vector<std::int32_t> parameters(count);
    if (count > 0) std::memcpy(parameters.data(), data + 1, count * 4);
    const std::size_t used = 1 + count * 4;
    const std::string_view capability(reinterpret_cast<const char*>(data + used), size - used);

    brimlet::harness::ExpansionVariables variables;
    for (int round = 0; round < 2; ++round) {
        const auto expanded = brimlet::harness::expand_capability(capability, parameters, variables);
        // Widths and precisions are capped at 65535, so no format can write more.
        if (expanded.ok() && expanded.value().size() > (capability.size() + 1) * 65536) __builtin_trap();
        if (!expanded.ok() && expanded.error().empty()) __builtin_trap();
    }
    return 0;
}
