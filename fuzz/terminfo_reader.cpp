// A compiled terminal description: any bytes are parsed or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "term/terminfo_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto description = brimlet::harness::read_description(bytes);
    if (!description.ok()) {
        if (description.error().empty()) __builtin_trap();
        return 0;
    }
    // Only a file as long as its sections can be accepted, and a string value can only
    // come from the string table inside it.
    for (const auto& [name, value] : description.value().strings) {
        if (name.empty() || value.size() >= size) __builtin_trap();
    }
    return 0;
}
