#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <brimlet/expectation_tally.hpp>
#include <brimlet/fatal_stop.hpp>

namespace brimlet {

// Room for a copy of a check's output in memory that outlives the check's process (shared
// with the process that started it), so that what the check printed is still known when
// its process is killed before it could say anything. Every append lands there too, as
// far as the room goes; a process the check forks shares the room, so its output joins
// the check's. Appends write only while `owner` still holds `tag`: once the room is given
// to another check, a late writer leaves it alone.
struct CaptureMirror {
    char* bytes = nullptr;
    std::uint64_t capacity = 0;
    std::atomic<std::uint64_t>* size = nullptr;  // bytes claimed so far; may pass capacity
    const std::atomic<std::uint64_t>* owner = nullptr;
    std::uint64_t tag = 0;
};

// One check's captured output, shared with the threads the check starts. Writers append
// whole pieces under the lock, so the pieces of different threads never mix.
class CaptureBuffer {
public:
    // Appends the bytes and returns true; once the output has been taken, keeps nothing
    // and returns false.
    bool append(std::string_view bytes);
    std::string contents() const;
    // Moves the bytes out, leaving the buffer empty: the check's output changes hands
    // without a copy, which for a large output may be more memory than is left. It
    // changes hands once: a thread the check started may outlive the check (detached,
    // or a pool started lazily inside it), and what it prints afterwards would be lost
    // in a buffer nobody reads again, so from then on the printing facilities write it
    // to standard error (see install_capture_routing).
    std::string take();
    // Takes output again, as a new buffer would: for the buffer's owner alone, when no
    // thread of the check that had it can still write into it.
    void reopen();
    // The bytes without taking the lock: only for a process that is about to end in a
    // signal handler, where waiting for a lock could mean waiting forever.
    std::string_view unguarded_contents() const noexcept { return bytes_; }
    // A copy of the bytes when the lock is free at once, else nothing: for a reader that
    // must not wait on a thread that may never let the lock go (one parked for good
    // after it ended the process).
    std::optional<std::string> contents_if_free() const;
    // Appends go to `mirror` as well until the output is taken.
    void set_mirror(const CaptureMirror& mirror);

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    bool taken_ = false;
    CaptureMirror mirror_;
};

using CaptureTarget = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture target (null when it has none), and its replacement. A
// thread that sets a target sets it back to null before it ends: the thread does not
// release it by itself (see core/src/thread_slot.hpp).
CaptureTarget capture_target() noexcept;
CaptureTarget set_capture_target(CaptureTarget target) noexcept;
// The calling thread's buffer without touching its shared count, for signal handlers.
const CaptureBuffer* current_capture_buffer() noexcept;

// Which check the calling thread works for: 0 when none, else the check's run-local id
// plus 1. Threads a check starts inherit it with the capture target, so that a process
// ending on any of them can tell whose doing that was.
std::uint64_t check_tag() noexcept;
std::uint64_t set_check_tag(std::uint64_t tag) noexcept;

// Marks the calling thread as working for check `id` until the scope ends.
class CheckTagScope {
public:
    explicit CheckTagScope(std::uint64_t id) noexcept : previous_(set_check_tag(id + 1)) {}
    ~CheckTagScope() { set_check_tag(previous_); }
    CheckTagScope(const CheckTagScope&) = delete;
    CheckTagScope& operator=(const CheckTagScope&) = delete;

private:
    std::uint64_t previous_;
};

// Routes std::cout, std::cerr and std::clog, and C's stdout and stderr (printf, puts,
// fprintf to them; with glibc), through the calling thread's capture target: with a
// target the bytes join its buffer in the order written, without one they pass on to the
// streams as before (C's go straight to the descriptors, unbuffered). A target whose
// output has been taken sends them to standard error instead, each piece in one write.
// Idempotent. Bytes written to the file descriptors directly (write(2)) are never
// captured.
void install_capture_routing();

// Writes to standard output or standard error the way std::cout and std::cerr do once
// routing is installed: into the thread's capture target when it has one.
void print(std::string_view text);
void eprint(std::string_view text);

// Writes what the calling thread has captured to standard output, under the locks of
// both standard streams, and removes its capture target: for a process about to end, so
// that the captured output is not lost and whatever follows goes to the streams.
void release_captured_output();

// True once release_captured_output was called: the process is ending for a stop that
// could not be caught.
bool captured_output_released() noexcept;

// Clears a failed state that a check left on std::cout, std::cerr, std::clog or C's
// stdout and stderr, so that the next check's output is not silenced. A stream in good
// state is only read, so running checks that print meanwhile do not race with it.
void reset_standard_streams() noexcept;

namespace detail {

// For the start of a thread that works for a check, when a fatal stop escaped its
// routine (the stop's report is written already): the check's tally keeps the stop, so
// that the check fails when its function returns, or, once the check has ended, hands
// it to the harness (LateThreadStops); the thread then ends as if it had returned. A
// thread with nobody to tell (no tally) ends the process after the check's output, as
// a stop that cannot be caught does.
void settle_thread_stop(const FatalStop& stop);

}  // namespace detail

// Starts a thread that inherits the calling thread's capture target, check tag and
// expectation tally, so that what it prints, the expectations it fails and a fatal stop
// that escapes it count for the check that started it (see detail::settle_thread_stop).
//
// Every thread started with std::thread or pthread_create inherits the same, and a fatal
// stop escaping it is settled the same way, through a thread start of core's own
// (core/src/thread_inheritance.cpp): on POSIX systems a pthread_create in front of the C
// library's, on Windows the one the link's --wrap=pthread_create sends calls to. Threads
// started through the system's own calls (CreateThread) pass nothing on: spawn_captured
// is the way for those.
template <class F, class... Args>
std::thread spawn_captured(F&& f, Args&&... args) {
    return std::thread(
        [target = capture_target(), tally = expectation_tally(), tag = check_tag()](auto&& fn, auto&&... as) {
            // Emptied again before the thread ends, so that nothing of the check's is
            // left to a thread-exit destructor.
            struct Inherited {
                Inherited(CaptureTarget t, ExpectationCounter c, std::uint64_t g) noexcept {
                    set_capture_target(std::move(t));
                    set_expectation_tally(std::move(c));
                    set_check_tag(g);
                }
                ~Inherited() {
                    set_capture_target(nullptr);
                    set_expectation_tally(nullptr);
                    set_check_tag(0);
                }
                Inherited(const Inherited&) = delete;
                Inherited& operator=(const Inherited&) = delete;
            } const inherited(target, tally, tag);
            try {
                std::invoke(std::forward<decltype(fn)>(fn), std::forward<decltype(as)>(as)...);
            } catch (const FatalStop& stop) {
                detail::settle_thread_stop(stop);
            }
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

}  // namespace brimlet
