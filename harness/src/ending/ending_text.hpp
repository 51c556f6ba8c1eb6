#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ending/fixed_text.hpp"

namespace brimlet::harness {

// How a check ended its process, and the one text that names it in every report: the
// failure message the reporter gives the check, the line of a last report written by a
// handler in one process, the note of a late ending. Building the text allocates
// nothing and takes no lock, so that a signal handler may build it.

// What the handlers that saw the process end say of it.
enum class Ending : std::uint8_t {
    Signal = 1,
    Terminate = 2,
    Exit = 3,
    QuickExit = 4,
    Uncatchable = 5,
    Stop = 6,
    UnderscoreExit = 7,  // in one process only: a worker's reporter sees the status
};

// What ended the process from outside its code: a signal, or on Windows an exception.
struct Cause {
    enum class Kind : std::uint8_t { None, Signal, Exception };
    Kind kind = Kind::None;
    std::uint32_t code = 0;

    static constexpr Cause signal(int signal_number) noexcept {
        return {Kind::Signal, static_cast<std::uint32_t>(signal_number)};
    }
};

struct EndingFacts {
    std::optional<Ending> ending;        // none when no handler could speak
    Cause cause;                         // when a signal or exception ended the process
    std::optional<std::int64_t> status;  // the exit status, when known
    // After "std::terminate was called"; for UnderscoreExit, the function when it is not
    // _exit (Windows: ExitProcess).
    std::string_view detail;
    // The worker's channels to the reporter were closed or replaced under it.
    bool channels_lost = false;
};

// "signal 11 (SIGSEGV)", "exception 0xC0000005 (access violation)".
void put_cause(FixedText& text, const Cause& cause) noexcept;

// "the check ended the process: signal 11 (SIGSEGV)", "the check called exit(3)", ...
void put_ending(FixedText& text, const EndingFacts& facts) noexcept;
// What follows the subject there (" ended the process: ...", " called exit(3)"), for a
// line that names the check after "the check", as a last report does: a name of any
// length is written on its own rather than cut to the text's room.
void put_ending_predicate(FixedText& text, const EndingFacts& facts) noexcept;

// The same as strings, for the reporter.
std::string cause_text(const Cause& cause);
std::string ending_text(const EndingFacts& facts);

// The failure message of a check that was running when `signal_number` (SIGINT,
// SIGTERM, a console's Ctrl-C) stopped the run from outside.
std::string stopped_run_text(int signal_number);

// The system's names, from the platform's table (cause_names_<platform>.cpp): "SIGSEGV",
// "access violation"; empty when it has none.
std::string_view signal_abbreviation(int signal_number) noexcept;
std::string_view exception_name(std::uint32_t code) noexcept;

}  // namespace brimlet::harness
