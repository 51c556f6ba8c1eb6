// Our reader, search and expander against the system's own terminfo tools, used as black
// boxes: whatever they print for the compiled descriptions on this machine, we must read
// and produce the same. Skipped where the tools are not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "io/environment.hpp"
#include "compiled_description.hpp"
#include "term/capability_names.hpp"
#include "term/expand.hpp"
#include "term/terminfo_reader.hpp"
#include "term/terminfo_search.hpp"

namespace brimlet::harness {
namespace {

namespace fs = std::filesystem;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

struct CommandOutput {
    std::string out;
    int status = -1;
};

CommandOutput run(const std::string& command) {
    CommandOutput result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer;
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Terminal names and directories here never hold a quote, but a stray one must not
// turn into a different command.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The bytes of a string value as the decompiler writes it.
std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^' && i + 1 < text.size()) {
            const char next = text[++i];
            const char value = next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
            out += value == '\0' ? '\x80' : value;
        } else if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            switch (next) {
                case 'E': case 'e': out += '\x1b'; break;
                case 'n': case 'l': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 's': out += ' '; break;
                default:
                    if (next >= '0' && next <= '7') {
                        int value = 0;
                        std::size_t digits = 0;
                        for (--i; digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++digits) {
                            value = value * 8 + (text[++i] - '0');
                        }
                        // A NUL cannot be stored; the compiler keeps it as 0200.
                        out += value == 0 ? '\x80' : static_cast<char>(value);
                    } else {
                        out += next;  // \\ \, \: \^ stand for themselves
                    }
            }
        } else {
            out += c;
        }
    }
    return out;
}

struct Decompiled {
    std::vector<std::string> names;
    std::set<std::string, std::less<>> booleans;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    std::set<std::string, std::less<>> cancelled;
    std::map<std::string, std::string, std::less<>> strings;
    std::string source_file;
};

// One capability a line ("-1"), names first, comments starting with "#".
Decompiled parse_decompiled(const std::string& text) {
    Decompiled result;
    std::istringstream lines(text);
    std::string line;
    constexpr std::string_view source_note = "Reconstructed via infocmp from file: ";
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (const auto at = line.find(source_note); at != std::string::npos) {
                result.source_file = line.substr(at + source_note.size());
            }
            continue;
        }
        if (line.back() == ',') line.pop_back();
        if (line[0] != '\t') {
            std::string_view rest = line;
            for (;;) {
                const std::size_t bar = rest.find('|');
                result.names.emplace_back(rest.substr(0, bar));
                if (bar == std::string_view::npos) break;
                rest.remove_prefix(bar + 1);
            }
            continue;
        }
        const std::string entry = line.substr(1);
        const std::size_t mark = entry.find_first_of("#=@");
        const std::string name = entry.substr(0, mark);
        if (mark == std::string::npos) {
            result.booleans.insert(name);
        } else if (entry[mark] == '@') {
            result.cancelled.insert(name);
        } else if (entry[mark] == '#') {
            result.numbers[name] = static_cast<std::uint32_t>(std::stoul(entry.substr(mark + 1), nullptr, 0));
        } else {
            result.strings[name] = decode(entry.substr(mark + 1));
        }
    }
    return result;
}

// The decompiler lists the pairs of "acsc" in its own order; only the pairs count.
std::map<std::string, std::string, std::less<>> with_sorted_pairs(std::map<std::string, std::string, std::less<>> strings) {
    const auto found = strings.find("acsc");
    if (found == strings.end()) return strings;
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < found->second.size(); i += 2) pairs.push_back(found->second.substr(i, 2));
    std::sort(pairs.begin(), pairs.end());
    found->second.clear();
    for (const std::string& pair : pairs) found->second += pair;
    return strings;
}

struct SystemDescription {
    std::string directory;
    std::string name;
    fs::path path;
};

std::vector<SystemDescription> system_descriptions() {
    std::vector<SystemDescription> found;
    for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it.depth() == 1 && it->is_regular_file()) {
                found.push_back({root, it->path().filename().string(), it->path()});
            }
        }
    }
    return found;
}

const std::vector<std::string> sample_names = {"xterm", "xterm-256color", "linux", "vt100", "screen",
                                               "tmux-256color", "rxvt", "dumb", "ansi", "screen-256color"};

TEST(TerminfoOracle, ReaderAgreesWithTheDecompilerOnEverySystemDescription) {
    if (!on_path("infocmp")) GTEST_SKIP() << "infocmp is not installed";
    const auto descriptions = system_descriptions();
    if (descriptions.empty()) GTEST_SKIP() << "no compiled descriptions on this machine";

    std::size_t compared = 0;
    for (const SystemDescription& entry : descriptions) {
        SCOPED_TRACE(entry.path.string());
        const std::string bytes = read_file(entry.path);
        const auto ours = read_description(bytes);
        ASSERT_TRUE(ours.ok()) << ours.error();
        const CommandOutput decompiled =
            run("infocmp -1 -I -A " + quoted(entry.directory) + " " + quoted(entry.name) + " 2>/dev/null");
        if (decompiled.status != 0) continue;  // e.g. a name the decompiler cannot look up
        const Decompiled theirs = parse_decompiled(decompiled.out);

        const TerminalDescription& description = ours.value();
        EXPECT_EQ(description.names, theirs.names);
        EXPECT_EQ(description.booleans, theirs.booleans);

        // A cancelled number keeps its marker as a value; a cancelled string is present and
        // empty; a cancelled boolean is simply not set.
        const bool wide = bytes.size() > 1 && static_cast<unsigned char>(bytes[1]) == 0x02;
        auto numbers = theirs.numbers;
        auto strings = theirs.strings;
        for (const std::string& name : theirs.cancelled) {
            if (description.numbers.contains(name)) {
                numbers[name] = wide ? 0xFFFFFFFE : 0xFFFE;
            } else if (description.strings.contains(name)) {
                strings[name] = "";
            }
        }
        EXPECT_EQ(description.numbers, numbers);
        EXPECT_EQ(with_sorted_pairs(description.strings), with_sorted_pairs(strings));
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

// A scratch terminfo directory, removed again at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "brimlet-terminfo-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Every position of every section filled with a value that tells the position, so that
// the decompiler's name for each value proves our name for that position.
TEST(TerminfoOracle, CapabilityTablesNameEveryPositionAsTheDecompilerDoes) {
    if (!on_path("infocmp")) GTEST_SKIP() << "infocmp is not installed";
    for (const std::uint16_t magic : {testing::CompiledDescription::legacy, testing::CompiledDescription::wide_numbers}) {
        SCOPED_TRACE(magic);
        testing::CompiledDescription compiled;
        compiled.magic = magic;
        compiled.names = "zall|every position";
        compiled.booleans.assign(boolean_capability_count, 1);
        for (std::uint32_t i = 0; i < number_capability_count; ++i) {
            compiled.numbers.push_back(magic == testing::CompiledDescription::legacy ? i + 1 : 70000 + i);
        }
        for (std::size_t i = 0; i < string_capability_count; ++i) {
            std::string value = "s";
            value += std::to_string(i);
            compiled.add_string(value);
        }

        const ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        fs::create_directory(scratch.path() / "z");
        std::ofstream(scratch.path() / "z" / "zall", std::ios::binary) << compiled.bytes();

        const auto ours = read_description(compiled.bytes());
        ASSERT_TRUE(ours.ok()) << ours.error();
        const CommandOutput decompiled = run("infocmp -1 -I -A " + quoted(scratch.path().string()) + " zall 2>/dev/null");
        ASSERT_EQ(decompiled.status, 0);
        const Decompiled theirs = parse_decompiled(decompiled.out);

        EXPECT_EQ(ours.value().booleans.size(), boolean_capability_count);
        EXPECT_EQ(ours.value().booleans, theirs.booleans);
        EXPECT_EQ(ours.value().numbers.size(), number_capability_count);
        EXPECT_EQ(ours.value().numbers, theirs.numbers);
        EXPECT_EQ(ours.value().strings.size(), string_capability_count);
        EXPECT_EQ(with_sorted_pairs(ours.value().strings), with_sorted_pairs(theirs.strings));
    }
}

TEST(TerminfoOracle, SearchFindsTheFileTheSystemLibraryUses) {
    if (!on_path("infocmp")) GTEST_SKIP() << "infocmp is not installed";
    // Without TERMINFO, TERMINFO_DIRS and a home, both searches walk the fixed directories.
    const MapEnvironment environment;
    std::size_t compared = 0;
    for (const std::string& name : sample_names) {
        const CommandOutput decompiled = run("env -u TERMINFO -u TERMINFO_DIRS HOME=/nonexistent infocmp -1 -I " +
                                             quoted(name) + " 2>/dev/null");
        const auto ours = find_description_file(name, environment, std::nullopt, system_description_files());
        if (decompiled.status != 0) {
            EXPECT_FALSE(ours.has_value()) << name;
            continue;
        }
        const Decompiled theirs = parse_decompiled(decompiled.out);
        if (theirs.source_file.empty()) continue;
        ASSERT_TRUE(ours.has_value()) << name;
        EXPECT_EQ(fs::weakly_canonical(*ours), fs::weakly_canonical(theirs.source_file)) << name;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "none of the sample terminals is installed";
}

// Capabilities where the system library and our expansion are meant to differ (a second
// %i, a leading 0 in a width, %A %O %! on negative numbers, %c of 0) or where the
// output tool would interpret padding are left out.
bool comparable(const std::string& capability) {
    for (const char* unlike : {"$<", "%0", "%:0", "%A", "%O", "%!", "%c"}) {
        if (capability.find(unlike) != std::string::npos) return false;
    }
    const std::size_t first_increment = capability.find("%i");
    return first_increment == std::string::npos || capability.find("%i", first_increment + 1) == std::string::npos;
}

TEST(TerminfoOracle, ExpansionAgreesWithTheOutputTool) {
    if (!on_path("tput")) GTEST_SKIP() << "tput is not installed";
    struct Use {
        const char* capability;
        std::vector<std::int32_t> parameters;
    };
    std::vector<Use> uses;
    for (const std::int32_t color : {0, 1, 2, 3, 6, 7, 8, 9, 12, 15, 16, 100, 200, 255}) {
        uses.push_back({"setaf", {color}});
        uses.push_back({"setab", {color}});
    }
    uses.push_back({"cup", {5, 10}});
    uses.push_back({"cup", {0, 0}});
    uses.push_back({"csr", {2, 20}});
    uses.push_back({"hpa", {7}});
    uses.push_back({"cuf", {12}});
    uses.push_back({"ech", {3}});
    uses.push_back({"initc", {1, 500, 250, 1000}});

    std::size_t compared = 0;
    for (const SystemDescription& entry : system_descriptions()) {
        const auto description = read_description(read_file(entry.path));
        ASSERT_TRUE(description.ok()) << entry.path << ": " << description.error();
        const auto colors = description.value().numbers.find("colors");
        for (const Use& use : uses) {
            const auto capability = description.value().strings.find(std::string_view{use.capability});
            if (capability == description.value().strings.end() || !comparable(capability->second)) continue;
            const bool is_color = use.capability == std::string_view{"setaf"} || use.capability == std::string_view{"setab"};
            if (is_color && (colors == description.value().numbers.end() ||
                             static_cast<std::uint32_t>(use.parameters[0]) >= colors->second)) {
                continue;
            }
            std::string command = "env TERMINFO=";
            command += quoted(entry.directory);
            command += " tput -T ";
            command += quoted(entry.name);
            command += ' ';
            command += use.capability;
            for (const std::int32_t parameter : use.parameters) {
                command += ' ';
                command += std::to_string(parameter);
            }
            const CommandOutput theirs = run(command + " 2>/dev/null");
            if (theirs.status != 0) continue;

            ExpansionVariables variables;
            const auto ours = expand_capability(capability->second, use.parameters, variables);
            ASSERT_TRUE(ours.ok()) << entry.name << " " << use.capability << ": " << ours.error();
            EXPECT_EQ(ours.value(), theirs.out) << command;
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "no comparable capabilities on this machine";
}

}  // namespace
}  // namespace brimlet::harness
