#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brimlet::harness::testing {

inline std::string le16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string le32(std::uint32_t value) {
    return le16(static_cast<std::uint16_t>(value & 0xFFFF)) + le16(static_cast<std::uint16_t>(value >> 16));
}

// A compiled description put together byte by byte, so that tests can also write the
// malformed ones no compiler produces. Size fields follow the sections unless set.
struct CompiledDescription {
    static constexpr std::uint16_t legacy = 0432;
    static constexpr std::uint16_t wide_numbers = 01036;

    std::uint16_t magic = legacy;
    std::string names = "dummy|a test terminal";
    std::vector<std::uint8_t> booleans;
    std::vector<std::uint32_t> numbers;  // 16 or 32 bits each, by the magic
    std::vector<std::uint16_t> offsets;
    std::string table;
    std::optional<std::int16_t> names_size, boolean_count, number_count, string_count, table_size;
    bool names_terminated = true;
    bool aligned = true;

    // Appends `value` and its NUL to the table and its offset to the offsets.
    CompiledDescription& add_string(const std::string& value) {
        offsets.push_back(static_cast<std::uint16_t>(table.size()));
        table += value;
        table += '\0';
        return *this;
    }

    std::string bytes() const {
        const auto size = [](std::optional<std::int16_t> given, std::size_t actual) {
            return le16(static_cast<std::uint16_t>(given.value_or(static_cast<std::int16_t>(actual))));
        };
        std::string out = le16(magic);
        out += size(names_size, names.size() + 1);
        out += size(boolean_count, booleans.size());
        out += size(number_count, numbers.size());
        out += size(string_count, offsets.size());
        out += size(table_size, table.size());
        out += names;
        if (names_terminated) out += '\0';
        for (const std::uint8_t value : booleans) out += static_cast<char>(value);
        if (aligned && (names.size() + 1 + booleans.size()) % 2 == 1) out += '\0';
        for (const std::uint32_t value : numbers) {
            out += magic == wide_numbers ? le32(value) : le16(static_cast<std::uint16_t>(value));
        }
        for (const std::uint16_t offset : offsets) out += le16(offset);
        out += table;
        return out;
    }
};

}  // namespace brimlet::harness::testing
