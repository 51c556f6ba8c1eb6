#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ending/last_words.hpp"
#include "outcome/outcome.hpp"
#include "run/completed_wire.hpp"

namespace brimlet::harness {

// What the reporter and its worker processes say to each other, on every platform: the
// setting that makes a program a worker, the commands that start checks and the framed
// results (the last words of a worker that ends are ending/last_words.hpp's). Both sides
// are the same program on the same machine, so numbers travel in the machine's own
// order.

// Names the worker's pipes in the environment of a worker started as a new program.
inline constexpr const char* worker_pipes_setting = "BRIMLET_WORKER_PIPES";

// What that setting holds: the process id of the reporter that started the worker, then
// the commands, results and last words' descriptors (Windows: handles), and where there
// is one the descriptor of the board the two share (worker_board.hpp), in decimal,
// separated by commas.
struct WorkerPipes {
    std::uint64_t reporter = 0;
    std::uint64_t commands = 0, results = 0, words = 0;
    std::optional<std::uint64_t> board;
};
std::string worker_pipes_text(const WorkerPipes& pipes);
// Nothing unless `text` is exactly such a list.
std::optional<WorkerPipes> parse_worker_pipes(std::string_view text);

// Written on standard error by a program whose setting names no pipes that a reporter of
// its own made for it (set by hand, or left in an environment): it runs no checks then.
inline constexpr std::string_view not_a_worker_error =
    "error: BRIMLET_WORKER_PIPES is set, but this program was not started as a worker by its own run "
    "(the setting is the harness's own; unset it to run the checks)\n";

// A command: run registry entry `index` as check `id` with fill mode `fill`. An index
// beyond the registry ends the worker's reading.
struct Command {
    std::uint64_t id;
    std::uint64_t index;
    std::uint64_t fill;
};

// Frames `completed` for the results pipe into `framed`, replacing what it held: the
// record's size, then the record (completed_wire.hpp).
void frame_completed(const CompletedCheck& completed, std::string& framed);
// The same for a late thread stop, the other record on the results pipe.
void frame_late_stop(const LateThreadStop& stop, std::string& framed);

}  // namespace brimlet::harness
