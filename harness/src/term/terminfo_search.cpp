/*
 * Finds, reads and parses the description of the terminal that TERM names. The environment and the
 * home directory yield an ordered list of directories, each is probed under two sub-directory
 * names, and the first path that exists is read up to the parser's limit and parsed. If that fails
 * under mintty, a small built-in description takes the place of the error.
 */
#include "term/terminfo_search.hpp"

#include <vector>

#include "io/utf8.hpp"

namespace brimlet::harness {
namespace {

constexpr std::string_view shared_directory = "/usr/share/terminfo";

// Adds a slash only where one is needed; an empty directory gives the entry alone, which is a
// relative path.
std::string join(std::string_view directory, std::string_view entry) {
    std::string path{directory};
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry;
    return path;
}

// The order is the priority. TERMINFO only adds a directory in front, whereas a usable
// TERMINFO_DIRS replaces the home and system directories altogether.
std::vector<std::string> search_directories(const Environment& environment, const std::optional<std::string>& home) {
    std::vector<std::string> directories;
    if (auto terminfo = environment.get("TERMINFO")) directories.push_back(std::move(*terminfo));

    // A value that is not UTF-8 counts as not set, and the default list applies.
    const auto listed = environment.get("TERMINFO_DIRS");
    if (listed && is_valid_utf8(*listed)) {
        std::string_view rest = *listed;
        for (;;) {
            // An empty piece stands for the shared directory: "/a::/b" gives "/a",
            // "/usr/share/terminfo" and "/b", and an empty value gives the shared directory alone.
            const std::size_t colon = rest.find(':');
            const std::string_view piece = rest.substr(0, colon);
            directories.emplace_back(piece.empty() ? shared_directory : piece);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return directories;
    }
    if (home) directories.push_back(join(*home, ".terminfo"));
    directories.emplace_back("/etc/terminfo");
    directories.emplace_back("/lib/terminfo");
    directories.emplace_back(shared_directory);
    directories.emplace_back("/boot/system/data/terminfo");
    return directories;
}

// No prefix and no leading zeros: 'x' is 0x78 and gives "78".
std::string lower_hex(char32_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

TextResult<TerminalDescription> description_for(std::string_view name, const Environment& environment,
                                                const std::optional<std::string>& home,
                                                const DescriptionFiles& files) {
    const auto path = find_description_file(name, environment, home, files);
    if (!path) return TextError{"terminfo file not found"};
    auto bytes = files.read(*path, max_description_bytes);
    if (!bytes.ok()) return TextError{bytes.error()};
    return read_description(bytes.value());
}

}  // namespace

std::optional<std::string> find_description_file(std::string_view name, const Environment& environment,
                                                 const std::optional<std::string>& home,
                                                 const DescriptionFiles& files) {
    // The code below reads name[0] when decoding fails, which needs at least one byte.
    if (name.empty()) return std::nullopt;
    // A name that does not start with UTF-8 can only come from a direct call; its
    // first byte then stands for the first character.
    const auto first = decode_first_character(name);
    const std::string_view letter = name.substr(0, first ? first->length : 1);
    const char32_t code_point = first ? first->code_point : static_cast<unsigned char>(name[0]);

    // For "xterm" each directory is tried with x/xterm and then 78/xterm before the next directory
    // gets its turn.
    const std::string sub_directories[] = {std::string{letter}, lower_hex(code_point)};
    for (const std::string& directory : search_directories(environment, home)) {
        if (!files.exists(directory)) continue;
        for (const std::string& sub_directory : sub_directories) {
            std::string path = join(join(directory, sub_directory), name);
            // The first file that exists settles the search. If it later proves unreadable or
            // malformed, no further directory is tried.
            if (files.exists(path)) return path;
        }
    }
    return std::nullopt;
}

// In setaf and setab, %p1%d is replaced by the colour number, so colour 1 as foreground gives
// "\x1b[31m". That scheme has one digit per colour, in line with the 8 colours stated.
TerminalDescription mintty_description() {
    TerminalDescription description;
    description.names = {"cygwin"};
    description.numbers.emplace("colors", 8);
    description.strings.emplace("sgr0", "\x1b[0m");
    description.strings.emplace("bold", "\x1b[1m");
    description.strings.emplace("setaf", "\x1b[3%p1%dm");
    description.strings.emplace("setab", "\x1b[4%p1%dm");
    return description;
}

TextResult<TerminalDescription> description_from_environment(const Environment& environment,
                                                             const std::optional<std::string>& home,
                                                             const DescriptionFiles& files) {
    const auto name = environment.get("TERM");
    if (!name) return TextError{"TERM is not set"};
    if (!is_valid_utf8(*name)) return TextError{"TERM is not valid UTF-8"};

    auto description = description_for(*name, environment, home, files);
    // A file that is missing, unreadable or malformed leads here alike. An unset or invalid TERM
    // has already returned, so it stays an error even under mintty.
    if (!description.ok() && environment.get("MSYSCON") == "mintty.exe") return mintty_description();
    return description;
}

}  // namespace brimlet::harness
