#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>

namespace brimlet {

// One check's captured output, shared with the threads the check starts. Writers append
// whole pieces under the lock, so the pieces of different threads never mix.
class CaptureBuffer {
public:
    void append(std::string_view bytes);
    std::string contents() const;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

using CaptureTarget = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture target (null when it has none), and its replacement.
CaptureTarget capture_target() noexcept;
CaptureTarget set_capture_target(CaptureTarget target) noexcept;

// Routes std::cout, std::cerr and std::clog through the calling thread's capture target:
// with a target the bytes join its buffer in the order written, without one they pass on
// to the streams as before. Idempotent. Bytes written to the file descriptors directly
// (write(2), C stdio's printf) are never captured.
void install_capture_routing();

// Writes to standard output or standard error the way std::cout and std::cerr do once
// routing is installed: into the thread's capture target when it has one.
void print(std::string_view text);
void eprint(std::string_view text);

// Writes what the calling thread has captured to standard output, under the locks of
// both standard streams, and removes its capture target: for a process about to end, so
// that the captured output is not lost and whatever follows goes to the streams.
void release_captured_output();

// Starts a thread that inherits the calling thread's capture target and expectation
// tally, so that what it prints and the expectations it fails count for the check that
// started it. A fatal stop that escapes the
// thread has no check to end: its output, the stop report included, goes to standard
// output before the process aborts.
template <class F, class... Args>
std::thread spawn_captured(F&& f, Args&&... args) {
    return std::thread(
        [target = capture_target(), tally = expectation_tally()](auto&& fn, auto&&... as) {
            set_capture_target(target);
            set_expectation_tally(tally);
            try {
                std::invoke(std::forward<decltype(fn)>(fn), std::forward<decltype(as)>(as)...);
            } catch (const FatalStop&) {
                release_captured_output();
                std::abort();
            }
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

}  // namespace brimlet
