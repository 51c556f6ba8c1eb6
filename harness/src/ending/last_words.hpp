#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ending/ending_text.hpp"

namespace brimlet::harness {

// The "last words": what a worker's handlers write, on a pipe of their own, when a check
// ends the worker's process (which check's thread it was, how it ended and what that
// check had printed), and what the reporter makes of them together with how the process
// ended. Written and read by the same program on the same machine, so numbers travel in
// the machine's own order.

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
