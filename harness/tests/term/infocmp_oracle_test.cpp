// Our reader, search and expander against the system's own terminfo tools, used as black
// boxes: whatever they print for the compiled descriptions on this machine, we must read
// and produce the same. Skipped where the tools are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "io/environment.hpp"
#include "compiled_description.hpp"
#include "term/capability_names.hpp"
#include "term/expand.hpp"
#include "term/terminfo_reader.hpp"
#include "term/terminfo_search.hpp"
#include "test_support/files.hpp"
#include "test_support/tools.hpp"

namespace brimlet::harness {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDirectory;

using CommandOutput = test_support::ToolRun;

CommandOutput run(const std::string& command) { return test_support::run_shell(command); }

// Calls `work(i)` for every i below `count`, a few at a time: with all of a
// distribution's descriptions installed the tools are started thousands of times, and
// doing that and reading their text one after the other would make this the slowest
// part of the suite, most of all under the sanitizers. `work` must not use the test
// framework's assertions; the caller judges what it left behind after all have ended.
template <class Work>
void in_parallel(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> workers;
    for (unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 6u); n > 0; --n) workers.emplace_back(worker);
    for (std::thread& running : workers) running.join();
}

// Terminal names and directories here never hold a quote, but a stray one must not
// turn into a different command.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The byte a backslash escape of the decompiler stands for; `i` is at the backslash and
// ends at the escape's last character.
char escaped_byte(std::string_view text, std::size_t& i) {
    const char next = text[++i];
    switch (next) {
        case 'E': case 'e': return '\x1b';
        case 'n': case 'l': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'b': return '\b';
        case 'f': return '\f';
        case 's': return ' ';
        default: break;
    }
    if (next < '0' || next > '7') return next;  // \\ \, \: \^ stand for themselves
    int value = 0;
    for (std::size_t digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits) {
        value = value * 8 + (text[i++] - '0');
    }
    --i;
    // A NUL cannot be stored; the compiler keeps it as 0200.
    return value == 0 ? '\x80' : static_cast<char>(value);
}

// The bytes of a string value as the decompiler writes it. A `%` and the printable
// character after it are written as they are, so inside such a pair `^` is the XOR
// operator, `%` a literal percent sign and `'` a quote, never the start of an escape;
// a backslash after `%` still escapes (the decompiler writes "%\E" for a `%` before an
// escape character). Elsewhere `^X` is a control character, `^?` is DEL and `\`
// starts an escape.
std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool has_next = i + 1 < text.size();
        if (c == '%' && has_next && text[i + 1] != '\\') {
            out += c;
            out += text[++i];
        } else if (c == '^' && has_next) {
            const char next = text[++i];
            const char value = next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
            out += value == '\0' ? '\x80' : value;
        } else if (c == '\\' && has_next) {
            out += escaped_byte(text, i);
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
    if (!test_support::installed("infocmp")) GTEST_SKIP() << "infocmp is not installed";
    const auto descriptions = system_descriptions();
    if (descriptions.empty()) GTEST_SKIP() << "no compiled descriptions on this machine";

    // Each description read by both sides; compared below, on the test's own thread.
    struct Reading {
        std::string bytes;
        std::optional<TextResult<TerminalDescription>> ours;
        CommandOutput decompiled;
        Decompiled theirs;
    };
    std::vector<Reading> readings(descriptions.size());
    in_parallel(descriptions.size(), [&](std::size_t i) {
        const SystemDescription& entry = descriptions[i];
        Reading& reading = readings[i];
        reading.bytes = read_file(entry.path);
        reading.ours.emplace(read_description(reading.bytes));
        reading.decompiled =
            run("infocmp -1 -I -A " + quoted(entry.directory) + " " + quoted(entry.name) + " 2>/dev/null");
        if (reading.decompiled.status == 0) reading.theirs = parse_decompiled(reading.decompiled.output);
    });

    std::size_t compared = 0;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        SCOPED_TRACE(descriptions[i].path.string());
        const Reading& reading = readings[i];
        const auto& ours = *reading.ours;
        ASSERT_TRUE(ours.ok()) << ours.error();
        if (reading.decompiled.status != 0) continue;  // e.g. a name the decompiler cannot look up
        const Decompiled& theirs = reading.theirs;
        const std::string& bytes = reading.bytes;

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

// Byte sequences the decompiler writes in a form of its own: escapes, control characters
// and `%` pairs (`%^` is XOR, `%%` a percent sign, `%'` a quoted character), alone and
// side by side.
const std::vector<std::string> awkward_values = {
    "%{4}%^%Ph", "%^M",     "^",     "\\^",   "%%^M",        "%'^'", "\x1b^",  "\x01" "12",
    "%\x1b",     "%,",      ",",     ":",      "%:",          "\x80", "\x7f",   "%^?",
    "\xff",      "\n\t\b\f", "\r", "end ", "%p1%'\\'%^%c", "\\",  "^^%%",
};

// Every position of every section filled with a value that tells the position, so that
// the decompiler's name for each value proves our name for that position; the strings
// also carry the awkward sequences above, so that reading the decompiler's text back is
// shown to give the stored bytes (only the first strings: the decompiler drops
// capabilities from an entry that would pass 4096 bytes).
TEST(TerminfoOracle, CapabilityTablesNameEveryPositionAsTheDecompilerDoes) {
    if (!test_support::installed("infocmp")) GTEST_SKIP() << "infocmp is not installed";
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
            if (i < awkward_values.size()) value += awkward_values[i];
            compiled.add_string(value);
        }

        const ScratchDirectory scratch;
        fs::create_directory(scratch.path() / "z");
        std::ofstream(scratch.path() / "z" / "zall", std::ios::binary) << compiled.bytes();

        const auto ours = read_description(compiled.bytes());
        ASSERT_TRUE(ours.ok()) << ours.error();
        const CommandOutput decompiled = run("infocmp -1 -I -A " + quoted(scratch.path().string()) + " zall 2>/dev/null");
        ASSERT_EQ(decompiled.status, 0);
        const Decompiled theirs = parse_decompiled(decompiled.output);

        EXPECT_EQ(ours.value().booleans.size(), boolean_capability_count);
        EXPECT_EQ(ours.value().booleans, theirs.booleans);
        EXPECT_EQ(ours.value().numbers.size(), number_capability_count);
        EXPECT_EQ(ours.value().numbers, theirs.numbers);
        EXPECT_EQ(ours.value().strings.size(), string_capability_count);
        EXPECT_EQ(with_sorted_pairs(ours.value().strings), with_sorted_pairs(theirs.strings));
    }
}

TEST(TerminfoOracle, SearchFindsTheFileTheSystemLibraryUses) {
    if (!test_support::installed("infocmp")) GTEST_SKIP() << "infocmp is not installed";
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
        const Decompiled theirs = parse_decompiled(decompiled.output);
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
    if (!test_support::installed("tput")) GTEST_SKIP() << "tput is not installed";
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

    // The output of a use depends only on the capability's text, which most descriptions
    // share with others: each distinct text is asked of the tool once, through the first
    // description that has it.
    struct Asked {
        std::string value;
        const Use* use;
        std::string command;
    };
    std::vector<Asked> asked;
    std::set<std::pair<std::string, const Use*>> seen;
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
            if (!seen.emplace(capability->second, &use).second) continue;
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
            asked.push_back({capability->second, &use, command});
        }
    }
    std::vector<CommandOutput> outputs(asked.size());
    in_parallel(asked.size(), [&](std::size_t i) { outputs[i] = run(asked[i].command + " 2>/dev/null"); });

    std::size_t compared = 0;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const CommandOutput& theirs = outputs[i];
        if (theirs.status != 0) continue;
        ExpansionVariables variables;
        const auto ours = expand_capability(asked[i].value, asked[i].use->parameters, variables);
        ASSERT_TRUE(ours.ok()) << asked[i].command << ": " << ours.error();
        EXPECT_EQ(ours.value(), theirs.output) << asked[i].command;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no comparable capabilities on this machine";
}

}  // namespace
}  // namespace brimlet::harness
