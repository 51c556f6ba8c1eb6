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

constexpr std::string_view xml_script = R"(import sys
import xml.etree.ElementTree as ET

def hexed(text):
    return text.encode('utf-8').hex()

root = ET.parse(sys.argv[1]).getroot()
for element in root.iter():
    parts = [hexed(element.tag)]
    parts += ['a' + hexed(k) + '=' + hexed(v) for k, v in element.attrib.items()]
    if element.text is not None:
        parts.append('t=' + hexed(element.text))
    print(' '.join(parts))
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
    ScriptRun run;
    auto started = [&](const CompletedCheck& c) -> IoStatus {
        if (auto error = formatter.check_started(c.check)) return error;
        for (const std::string_view name : script.timed_out) {
            if (name == c.check.descriptor.name) return formatter.check_timed_out(c.check);
        }
        return std::nullopt;
    };
    state.total = script.announced.value_or(script.results.size());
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
    if (!installed(tool.substr(0, tool.find(' ')))) return std::nullopt;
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

std::optional<XmlDocument> parse_xml(std::string_view text) {
    const auto run = run_tool("python3", xml_script, text);
    if (!run) return std::nullopt;
    XmlDocument document;
    if (run->status != 0) {
        document.error = run->output;
        return document;
    }
    std::istringstream lines(run->output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream tokens(line);
        XmlElement element;
        std::string token;
        tokens >> token;
        element.tag = from_hex(token);
        while (tokens >> token) {
            const std::size_t equals = token.find('=');
            if (token[0] == 't') {
                element.text = from_hex(token.substr(equals + 1));
            } else {
                element.attributes.emplace_back(from_hex(token.substr(1, equals - 1)),
                                                from_hex(token.substr(equals + 1)));
            }
        }
        document.elements.push_back(std::move(element));
    }
    document.ok = true;
    return document;
}

std::optional<ToolRun> xmllint(std::string_view text) { return run_tool("xmllint --noout", "", text); }

}  // namespace brimlet::harness::testing
