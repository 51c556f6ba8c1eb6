/*
 * Turns the bytes of a compiled terminal description into names, booleans, numbers and strings. A
 * cursor moves forward over the input, so the sections must be read in file order: magic number,
 * five sizes, names, booleans, padding, numbers, string offsets, string table. The three counts
 * are checked against the capability name tables before they serve as loop bounds for indexing
 * them. The first failure returns its error, and nothing read so far reaches the caller.
 */
#include "term/terminfo_reader.hpp"

#include <algorithm>
#include <optional>

#include "term/capability_names.hpp"
#include "io/utf8.hpp"

namespace brimlet::harness {
namespace {

// Both are octal; as little-endian bytes they are 1A 01 and 1E 02.
constexpr std::uint16_t legacy_magic = 0432;
constexpr std::uint16_t wide_numbers_magic = 01036;
constexpr std::uint16_t absent_string = 0xFFFF;
constexpr std::uint16_t cancelled_string = 0xFFFE;

// The description comes from a file, so running out of bytes reads as a short file.
const TextError end_of_file{"unexpected end of file"};

// Reads little-endian values from the front of a view whose bytes it does not own. A read that
// does not fit gives nothing and leaves the position where it was.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) noexcept : rest_(bytes) {}

    std::optional<std::string_view> take(std::size_t count) noexcept {
        if (rest_.size() < count) return std::nullopt;
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return taken;
    }

    // Like take, but settles for what is left.
    std::string_view take_at_most(std::size_t count) noexcept {
        return take(std::min(count, rest_.size())).value_or(std::string_view{});
    }

    std::optional<std::uint8_t> byte() noexcept {
        const auto taken = take(1);
        if (!taken) return std::nullopt;
        return static_cast<std::uint8_t>((*taken)[0]);
    }

    std::optional<std::uint16_t> u16() noexcept {
        const auto taken = take(2);
        if (!taken) return std::nullopt;
        return static_cast<std::uint16_t>(octet(*taken, 0) | octet(*taken, 1) << 8);
    }

    std::optional<std::uint32_t> u32() noexcept {
        const auto taken = take(4);
        if (!taken) return std::nullopt;
        return octet(*taken, 0) | octet(*taken, 1) << 8 | octet(*taken, 2) << 16 | octet(*taken, 3) << 24;
    }

private:
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // higher bits when they are combined.
    static std::uint32_t octet(std::string_view bytes, std::size_t at) noexcept {
        return static_cast<unsigned char>(bytes[at]);
    }

    std::string_view rest_;
};

// Digits come out lowest first, so each goes in at the front: 282 gives 2, 3, 4 and thus "432".
// The loop runs at least once, so zero gives "0".
std::string octal(std::uint16_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 8));
        value = static_cast<std::uint16_t>(value / 8);
    } while (value != 0);
    return digits;
}

// Empty pieces are kept: "a||b" gives "a", "" and "b", and a text without a bar gives itself.
std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t bar = names.find('|');
        pieces.emplace_back(names.substr(0, bar));
        if (bar == std::string_view::npos) return pieces;
        names.remove_prefix(bar + 1);
    }
}

}  // namespace

TextResult<TerminalDescription> read_description(std::string_view bytes) {
    Cursor in(bytes);

    const auto magic = in.u16();
    if (!magic) return end_of_file;
    if (*magic != legacy_magic && *magic != wide_numbers_magic) {
        return TextError{"invalid magic number, found " + octal(*magic)};
    }
    const bool wide_numbers = *magic == wide_numbers_magic;

    // -1 marks a section the description leaves out, which reads like an empty one.
    std::size_t sizes[5];
    for (std::size_t& size : sizes) {
        const auto raw = in.u16();
        if (!raw) return end_of_file;
        // Read as signed, 0xFFFF is -1 and accepted, while 0x8000 to 0xFFFE are below -1 and
        // rejected.
        const auto value = static_cast<std::int16_t>(*raw);
        if (value < -1) return TextError{"incompatible file: length fields must be  >= -1"};
        size = value == -1 ? 0 : static_cast<std::size_t>(value);
    }
    const auto [names_bytes, boolean_count, number_count, string_count, table_bytes] = sizes;

    if (names_bytes == 0) return TextError{"incompatible file: names field must be at least 1 byte wide"};
    if (boolean_count > boolean_capability_count) {
        return TextError{"incompatible file: more booleans than expected"};
    }
    if (number_count > number_capability_count) return TextError{"incompatible file: more numbers than expected"};
    if (string_count > string_capability_count) {
        return TextError{"incompatible file: more string offsets than expected"};
    }

    TerminalDescription description;

    // The size includes the closing NUL, which is read on its own below. Zero was rejected above,
    // so the subtraction cannot wrap.
    const auto names = in.take(names_bytes - 1);
    if (!names) return end_of_file;
    if (!is_valid_utf8(*names)) return TextError{"input not utf-8"};
    description.names = split_names(*names);
    const auto terminator = in.byte();
    if (!terminator) return end_of_file;
    if (*terminator != 0) return TextError{"incompatible file: missing null terminator for names section"};

    for (std::size_t i = 0; i < boolean_count; ++i) {
        const auto value = in.byte();
        if (!value) return end_of_file;
        if (*value == 1) description.booleans.emplace(boolean_capability_names[i]);
    }

    // Numbers start on an even offset. Nothing is lost when a description without
    // numbers or strings ends right before the padding byte.
    if ((names_bytes + boolean_count) % 2 == 1) in.take_at_most(1);

    for (std::size_t i = 0; i < number_count; ++i) {
        std::uint32_t value = 0;
        bool absent = false;
        if (wide_numbers) {
            const auto raw = in.u32();
            if (!raw) return end_of_file;
            value = *raw;
            // The absent mark is tested at the width of the file: 0xFFFF is an ordinary 65535 here
            // but means absent in the 16-bit format.
            absent = value == 0xFFFFFFFF;
        } else {
            const auto raw = in.u16();
            if (!raw) return end_of_file;
            value = *raw;
            absent = value == 0xFFFF;
        }
        if (!absent) description.numbers.emplace(number_capability_names[i], value);
    }

    std::vector<std::uint16_t> offsets(string_count);
    for (std::uint16_t& offset : offsets) {
        const auto raw = in.u16();
        if (!raw) return end_of_file;
        offset = *raw;
    }

    // A table shorter than its stated size is no error in itself; reading fails only if a string
    // that is present has no NUL within the bytes at hand.
    const std::string_view table = in.take_at_most(table_bytes);
    for (std::size_t i = 0; i < string_count; ++i) {
        const std::uint16_t offset = offsets[i];
        if (offset == absent_string) continue;
        std::string_view value;
        if (offset != cancelled_string) {
            // Offsets count from the start of the table and may point into the middle of another
            // string: in "ab\0cd\0", 0 gives "ab", 1 gives "b" and 3 gives "cd".
            const std::size_t end = offset < table.size() ? table.find('\0', offset) : std::string_view::npos;
            if (end == std::string_view::npos) return TextError{"invalid file: missing NUL in string_table"};
            value = table.substr(offset, end - offset);
        }
        // A cancelled string arrives here with an empty value and is stored, unlike an absent one,
        // which gets no entry.
        description.strings.emplace(string_capability_names[i], std::string{value});
    }
    return description;
}

}  // namespace brimlet::harness
