#pragma once

namespace brimlet::harness {

// The reporter's signals while a worker launcher runs checks (POSIX systems): SIGINT and
// SIGTERM stop the run, each through a byte the launcher's wait reads; the signals a check
// may send the process that started its own (SIGUSR1, SIGALRM, ...) do nothing. Armed from
// the first check on, and the program's own dispositions again once disarmed. One per
// process at a time: the handlers reach it through state of the process.
class RunSignals {
public:
    RunSignals() = default;
    ~RunSignals() { disarm(); }
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    // Once; later calls do nothing.
    void arm() noexcept;
    void disarm() noexcept;
    // What the launcher's wait looks at for a stop (-1 before arm or when it failed).
    int stop_descriptor() const noexcept;
    // The signal of a stop that came, else 0.
    int take_stop() noexcept;
    // In a worker forked meanwhile: the program's dispositions, and none of this.
    void leave_in_child() const noexcept;

private:
    bool armed_ = false;
};

}  // namespace brimlet::harness
