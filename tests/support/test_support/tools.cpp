/*
 * Runs external programs through the shell and reads back what they print. run_tool puts the
 * script and the input into temporary files and gives the command to run_shell; read_back_lines
 * does this with python3 and splits the output into tokens. A tool that is not installed gives an
 * empty optional, which keeps it apart from a run that failed.
 */
#include "test_support/tools.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "test_support/files.hpp"

namespace brimlet::test_support {
namespace {

constexpr std::string_view hexed_definition = R"(def hexed(text):
    return text.encode('utf-8').hex()

)";

}  // namespace

bool installed(std::string_view tool) {
    const std::string command = "command -v " + std::string(tool) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

ToolRun run_shell(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, so the code has to be taken out of it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::optional<ToolRun> run_tool(std::string_view tool, std::string_view script, std::string_view input) {
    // Only the first word is looked up, so options may follow it. Without a space find returns
    // npos and substr takes the whole text.
    if (!installed(tool.substr(0, tool.find(' ')))) return std::nullopt;
    std::optional<TempFile> script_file;
    if (!script.empty()) script_file.emplace(script);
    // Both files are deleted by their destructors, which run only after run_shell has waited for
    // the command.
    const TempFile input_file(input);
    std::string command(tool);
    if (script_file) command += " '" + script_file->path() + "'";
    command += " '" + input_file.path() + "' 2>&1";
    return run_shell(command);
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    // "4a0a" gives the bytes 0x4A and 0x0A; a single digit left at the end is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::optional<ReadBackLines> read_back_lines(std::string_view script, std::string_view input) {
    const auto run = run_tool("python3", std::string(hexed_definition) + std::string(script), input);
    if (!run) return std::nullopt;
    ReadBackLines result;
    if (run->status != 0) {
        result.error = run->output;
        return result;
    }
    std::istringstream lines(run->output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> tokens;
        std::istringstream split(line);
        for (std::string token; split >> token;) tokens.push_back(std::move(token));
        // A blank line adds an empty token list, so entries keep matching output lines.
        result.lines.push_back(std::move(tokens));
    }
    result.ok = true;
    return result;
}

}  // namespace brimlet::test_support
