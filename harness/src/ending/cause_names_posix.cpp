// Async-signal-safe: constant tables only.
#include <signal.h>

#include "ending/ending_text.hpp"

namespace brimlet::harness {

// Matches through the macros of <signal.h> because some of these signals, SIGBUS and SIGUSR1 among
// them, have different numbers on different POSIX systems. A number outside the table, such as a
// real-time signal's, gives an empty view, and put_cause then writes the number alone. The views
// point at string literals, so they never dangle.
std::string_view signal_abbreviation(int signal_number) noexcept {
    switch (signal_number) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGSEGV: return "SIGSEGV";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        case SIGSYS: return "SIGSYS";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        default: return {};
    }
}

// POSIX systems end processes by signals, not exceptions.
std::string_view exception_name(std::uint32_t) noexcept { return {}; }

}  // namespace brimlet::harness
