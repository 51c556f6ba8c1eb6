// The handlers here run in a signal handler: they only write one byte to a pipe made
// beforehand, or restore a disposition and raise the signal again.
#include "run/run_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace brimlet::harness {
namespace {

// Signals whose default would end the reporter, which a check may send to the process
// that started its own (its parent, in a worker). The run is ended only by those meant to
// end a program: SIGINT and SIGTERM (reported), SIGHUP, SIGQUIT and SIGKILL. A handler
// that does nothing, rather than SIG_IGN, so that a program the reporter starts gets the
// usual dispositions.
constexpr int stray_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL};
void on_stray_signal(int) {}

struct SignalState {
    int stop_pipe[2] = {-1, -1};
    // Set while armed; in between (a handler that is still being restored) the signal
    // keeps its usual effect.
    std::atomic<bool> armed{false};
    struct sigaction previous_int {}, previous_term {}, previous_stray[std::size(stray_signals)] {};
};
constinit SignalState state;

void on_stop(int signal_number) {
    if (!state.armed.load()) {
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    (void)!::write(state.stop_pipe[1], &byte, 1);
}

}  // namespace

void RunSignals::arm() noexcept {
    if (armed_) return;
    armed_ = true;
    if (::pipe2(state.stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = &on_stop;
        action.sa_flags = SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &state.previous_int);
        ::sigaction(SIGTERM, &action, &state.previous_term);
        state.armed = true;
    }
    struct sigaction ignore {};
    ignore.sa_handler = &on_stray_signal;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(stray_signals); ++i) {
        ::sigaction(stray_signals[i], &ignore, &state.previous_stray[i]);
    }
}

void RunSignals::disarm() noexcept {
    if (!armed_) return;
    armed_ = false;
    state.armed = false;
    ::sigaction(SIGINT, &state.previous_int, nullptr);
    ::sigaction(SIGTERM, &state.previous_term, nullptr);
    for (std::size_t i = 0; i < std::size(stray_signals); ++i) {
        ::sigaction(stray_signals[i], &state.previous_stray[i], nullptr);
    }
    for (int& fd : state.stop_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int RunSignals::stop_descriptor() const noexcept { return state.stop_pipe[0]; }

int RunSignals::take_stop() noexcept {
    unsigned char byte = 0;
    if (state.stop_pipe[0] < 0 || ::read(state.stop_pipe[0], &byte, 1) != 1) return 0;
    return byte;
}

void RunSignals::leave_in_child() const noexcept {
    for (const int fd : state.stop_pipe) {
        if (fd >= 0) ::close(fd);
    }
    if (!armed_) return;
    // SIGINT stays as the worker's handlers set it (ignored: the reporter answers it).
    ::sigaction(SIGTERM, &state.previous_term, nullptr);
    for (std::size_t i = 0; i < std::size(stray_signals); ++i) {
        ::sigaction(stray_signals[i], &state.previous_stray[i], nullptr);
    }
}

}  // namespace brimlet::harness
