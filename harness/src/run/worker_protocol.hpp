#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ending/ending_text.hpp"
#include "outcome/outcome.hpp"
#include "run/completed_wire.hpp"

namespace brimlet::harness {

// What the reporter and its worker processes say to each other, on every platform: the
// commands that start checks, the framed results, and the "last words" that the
// worker's handlers write when a check ends the process. Both sides are the same program
// on the same machine, so numbers travel in the machine's own order.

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

// A write of all of `size` bytes to the last words' pipe, from a handler: only calls
// that are safe there.
using LastWordsWrite = bool (*)(const void* data, std::size_t size) noexcept;

// Writes the last words through `write` without allocating: the check tag of the thread
// that ended the process, the ending, what caused it (a signal or an exception, when one
// did) and a detail text (its first 512 bytes) in one write, then the check's output so
// far.
bool write_last_words(LastWordsWrite write, std::uint64_t tag, Ending ending, Cause cause, std::string_view detail,
                      std::string_view output) noexcept;

// For a terminate handler: what the exception being handled, if any, tells of the
// reason, to follow "std::terminate was called" (" after an exception of type `E`
// escaped", or that a fatal stop reached a function that may not throw).
std::string terminate_detail();

struct LastWords {
    std::uint64_t tag = 0;
    Ending ending = Ending::Signal;
    Cause cause;
    std::string detail;
    std::string output;
    bool present = false;
};

// What arrived of the last words; not present when not even the ending did.
LastWords parse_last_words(std::string_view bytes);

// How a worker process ended, as its platform tells: what killed it when something did
// (a signal, an exception), else the status it exited with.
struct ProcessEnd {
    Cause cause;
    int status = 0;
};

// What the reporter knows of a worker's end: its last words, if any, and how the
// process ended.
EndingFacts ending_facts(const LastWords& words, const ProcessEnd& end);

// The failure message of the check that ended its worker.
std::string ending_text(const LastWords& words, const ProcessEnd& end);

// What ended a worker, as a death that no check is blamed for names it: "by signal 9
// (SIGKILL)", "with exit status 0", or that its channels were lost.
std::string process_cause(const ProcessEnd& end);

// The status a worker ends with when a check closed or replaced the descriptors of its
// channels to the reporter: it can no longer take commands or send results.
inline constexpr int channels_lost_status = 120;

}  // namespace brimlet::harness
