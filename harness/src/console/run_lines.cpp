#include "console/run_lines.hpp"

#include <string>

#include "console/time_text.hpp"

namespace brimlet::harness {

IoStatus write_run_start(ConsoleOutput& out, std::uint64_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
    line += '\n';
    return out.write_plain(line);
}

IoStatus write_timeout_notice(ConsoleOutput& out, const SelectedCheck& check) {
    std::string line = "test ";
    line += check.descriptor.name;
    line += " has been running for over 60 seconds\n";
    return out.write_plain(line);
}

IoStatus write_summary(ConsoleOutput& out, const RunState& state) {
    if (auto error = out.write_plain("\ntest result: ")) return error;
    const bool ok = state.failed == 0;
    if (auto error = out.write_colored(ok ? "ok" : "FAILED", ok ? Color::Green : Color::Red)) return error;
    const std::string counts = ". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                               " failed; " + std::to_string(state.ignored) + " ignored; " +
                               std::to_string(state.measured) + " measured; " +
                               std::to_string(state.filtered_out) + " filtered out";
    if (auto error = out.write_plain(counts)) return error;
    if (state.exec_time) {
        if (auto error = out.write_plain("; finished in " + run_time_text(*state.exec_time))) return error;
    }
    return out.write_plain("\n\n");
}

}  // namespace brimlet::harness
