#pragma once

namespace brimlet::harness {

// How a worker process comes to be. A copy of this process (fork) serves when it has a
// single thread; one with more threads (a static initialiser started one) would lose
// them in the copy, so the program is started again, which needs its own file
// (/proc/self/exe). Without that file (no /proc mounted, or the file gone) the checks
// run in this process instead of every one failing with the status of an exec that
// could not be made.
enum class WorkerStart { Copy, ProgramAgain, NoWorker };

constexpr WorkerStart worker_start_for(bool single_thread, bool program_file_runnable) noexcept {
    if (single_thread) return WorkerStart::Copy;
    return program_file_runnable ? WorkerStart::ProgramAgain : WorkerStart::NoWorker;
}

}  // namespace brimlet::harness
