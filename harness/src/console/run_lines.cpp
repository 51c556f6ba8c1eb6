/*
 * Builds the plain lines that frame a run's results: the opening count, the notice for a slow test
 * and the closing summary. Each line is assembled in memory and written whole, except a summary in
 * colour, which takes three writes. The first write error is returned at once, so the rest of that
 * line is not attempted.
 */
#include "console/run_lines.hpp"

#include <string>

#include "console/time_text.hpp"

namespace brimlet::harness {

// Only a count of 1 takes the singular, so an empty run reads "running 0 tests".
IoStatus write_run_start(ConsoleOutput& out, std::uint64_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
    line += '\n';
    return out.write_plain(line);
}

IoStatus write_timeout_notice(ConsoleOutput& out, const SelectedCheck& check) {
    std::string line = "test ";
    line += check.descriptor->name;
    line += " has been running for over 60 seconds\n";
    return out.write_plain(line);
}

IoStatus write_summary(ConsoleOutput& out, const RunState& state) {
    // The verdict rests on the failed count alone: ignored or filtered-out tests still leave the
    // run "ok".
    const bool ok = state.failed == 0;
    std::string counts = ". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                         " failed; " + std::to_string(state.ignored) + " ignored; " + std::to_string(state.measured) +
                         " measured; " + std::to_string(state.filtered_out) + " filtered out";
    if (state.exec_time) counts += "; finished in " + run_time_text(*state.exec_time);
    counts += "\n\n";
    // Without colours the line is plain text, written at once; with them the result word
    // goes out between its colour change and the reset.
    if (!out.use_color()) return out.write_plain(std::string("\ntest result: ") + (ok ? "ok" : "FAILED") + counts);
    if (auto error = out.write_plain("\ntest result: ")) return error;
    if (auto error = out.write_colored(ok ? "ok" : "FAILED", ok ? Color::Green : Color::Red)) return error;
    return out.write_plain(counts);
}

}  // namespace brimlet::harness
