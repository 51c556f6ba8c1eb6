#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet::test_support {

// Whether the shell finds `tool` (a program's name).
bool installed(std::string_view tool);

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs `command` with the shell and collects its standard output (add "2>&1" for standard
// error as well). The status is -1 when the command did not exit normally or could not
// start.
ToolRun run_shell(const std::string& command);

// Runs `tool` (a program and its options) with the file holding `script` (when not
// empty) and then the file holding `input` as its arguments; its output is standard
// output and standard error together. Empty when the tool is not installed.
std::optional<ToolRun> run_tool(std::string_view tool, std::string_view script, std::string_view input);

std::string from_hex(std::string_view hex);

// What a python3 script printed as it read a report back: a line per item it read, each
// a list of space-separated tokens in which text stands as hex, so that any byte survives
// the split. Not ok, with the script's complaint, when the script rejected the report.
struct ReadBackLines {
    bool ok = false;
    std::string error;
    std::vector<std::vector<std::string>> lines;
};

// Runs `script` on the file holding `input`, with `hexed(text)` defined ahead of it so that
// the encoding the script prints and from_hex stay one pair. Empty when python3 is not
// installed.
std::optional<ReadBackLines> read_back_lines(std::string_view script, std::string_view input);

// The same, gathered into a `Parsed` that has `ok`, `error` and its items at `items`; `item`
// turns the tokens of one line into one item.
template <class Parsed, class Item, class ToItem>
std::optional<Parsed> read_back(std::string_view script, std::string_view input, std::vector<Item> Parsed::*items,
                                ToItem item) {
    const auto read = read_back_lines(script, input);
    if (!read) return std::nullopt;
    Parsed parsed;
    parsed.ok = read->ok;
    parsed.error = read->error;
    for (const std::vector<std::string>& tokens : read->lines) (parsed.*items).push_back(item(tokens));
    return parsed;
}

}  // namespace brimlet::test_support
