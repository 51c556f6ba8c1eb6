#include "support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brimlet::harness::testing {
namespace {

class TempFile {
public:
    explicit TempFile(std::string_view contents) {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimlet-report-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        ::close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

constexpr std::string_view json_lines_script = R"(import json, sys

def hexed(text):
    return text.encode('utf-8').hex()

def reject(name):
    raise ValueError('non-finite constant ' + name)

def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError('duplicate key')
    return pairs

data = open(sys.argv[1], 'rb').read().decode('utf-8')
if not data.endswith('\n'):
    sys.exit('no line feed after the last line')
for line in data[:-1].split('\n'):
    if not line.startswith('{'):
        sys.exit('not an object: ' + line)
    members = []
    for key, value in json.loads(line, object_pairs_hook=no_duplicates, parse_constant=reject):
        if isinstance(value, bool):
            tagged = 'b:' + ('true' if value else 'false')
        elif isinstance(value, int):
            tagged = 'i:' + str(value)
        elif isinstance(value, float):
            tagged = 'f:' + repr(value)
        elif isinstance(value, str):
            tagged = 's:' + value
        else:
            sys.exit('unexpected value in: ' + line)
        members.append(hexed(key) + '=' + hexed(tagged))
    print(' '.join(members))
)";

bool installed(std::string_view tool) {
    const std::string command = "command -v " + std::string(tool) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace

CheckDescriptor descriptor(std::string_view name, CheckKind kind) {
    CheckDescriptor d;
    d.name = name;
    d.kind = kind;
    return d;
}

CompletedCheck completed(const CheckDescriptor& descriptor, CheckOutcome outcome, std::string output,
                         std::optional<Nanos> exec_time) {
    CompletedCheck c;
    c.check.descriptor = descriptor;
    c.outcome = std::move(outcome);
    c.exec_time = exec_time;
    c.output = std::move(output);
    return c;
}

ScriptRun drive(ReportFormatter& formatter, const Script& script) {
    RunState state;
    state.filtered_out = script.filtered_out;
    state.total = script.results.size();
    ScriptRun run;
    auto started = [&](const CompletedCheck& c) -> IoStatus {
        if (auto error = formatter.check_started(c.check)) return error;
        for (const std::string_view name : script.timed_out) {
            if (name == c.check.descriptor.name) return formatter.check_timed_out(c.check);
        }
        return std::nullopt;
    };
    if ((run.error = formatter.run_started(state.total, script.seed))) return run;
    if (script.concurrent) {
        for (const CompletedCheck& c : script.results) {
            if ((run.error = started(c))) return run;
        }
    }
    for (const CompletedCheck& c : script.results) {
        if (!script.concurrent && (run.error = started(c))) return run;
        if ((run.error = formatter.check_finished(c, state))) return run;
        record_result(state, c);
    }
    state.exec_time = script.total;
    const Result<bool> finished = formatter.run_finished(state);
    if (!finished.ok()) {
        run.error = finished.error();
        return run;
    }
    run.ok = finished.value();
    return run;
}

void expect_golden(const std::string& name, const std::string& actual) {
    const std::string path = "data/" + name;
    const char* update = std::getenv("BRIMLET_UPDATE_BASELINES");
    if (update != nullptr && std::string_view(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path << "; run with BRIMLET_UPDATE_BASELINES=1 to create it";
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "golden file " << path;
}

std::optional<ToolRun> run_tool(std::string_view tool, std::string_view script, std::string_view input) {
    if (!installed(tool)) return std::nullopt;
    std::optional<TempFile> script_file;
    if (!script.empty()) script_file.emplace(script);
    const TempFile input_file(input);
    std::string command(tool);
    if (script_file) command += " '" + script_file->path() + "'";
    command += " '" + input_file.path() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    ToolRun run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::optional<JsonLines> parse_json_lines(std::string_view text) {
    const auto run = run_tool("python3", json_lines_script, text);
    if (!run) return std::nullopt;
    JsonLines result;
    if (run->status != 0) {
        result.error = run->output;
        return result;
    }
    std::istringstream lines(run->output);
    for (std::string line; std::getline(lines, line);) {
        JsonObject object;
        std::istringstream members(line);
        for (std::string token; members >> token;) {
            const std::size_t equals = token.find('=');
            object.emplace_back(from_hex(token.substr(0, equals)), from_hex(token.substr(equals + 1)));
        }
        result.objects.push_back(std::move(object));
    }
    result.ok = true;
    return result;
}

std::optional<std::string> member(const JsonObject& object, std::string_view key) {
    for (const auto& [k, v] : object) {
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace brimlet::harness::testing
