#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <brimlet/source_location.hpp>

namespace brimlet {

// What a stop carries: its message, or for a foreign exception only the name of its type.
struct NonTextPayload {
    std::string type_name;
    friend bool operator==(const NonTextPayload&, const NonTextPayload&) = default;
};
using StopPayload = std::variant<std::string, NonTextPayload>;

// The exception that carries a fatal stop to the boundary that catches it (the harness
// around each check, or the program's entry). It deliberately does not derive from
// std::exception, so a check's own `catch (const std::exception&)` cannot swallow it.
class FatalStop {
public:
    FatalStop(StopPayload payload, SourceLocation where);
    // Each object counts on the thread that holds it, so that a terminate handler can tell
    // a stop that ran into a function that may not throw (see fatal_stop_in_flight).
    FatalStop(const FatalStop& other);
    FatalStop(FatalStop&& other) noexcept;
    FatalStop& operator=(const FatalStop&) = default;
    FatalStop& operator=(FatalStop&&) noexcept = default;
    ~FatalStop();

    const StopPayload& payload() const noexcept { return payload_; }
    const SourceLocation& location() const noexcept { return where_; }
    // The message text, or empty for a non-text payload.
    std::string_view message() const noexcept;

private:
    StopPayload payload_;
    SourceLocation where_;
};

// Everything the stop report shows, handed to the stop hook at the moment of the stop.
struct StopEvent {
    std::string_view thread_name;
    std::uint64_t thread_id = 0;
    const StopPayload& payload;
    SourceLocation location;
    // False when the stop cannot be caught: the process aborts right after the hook.
    bool can_unwind = true;
};

using StopHook = std::function<void(const StopEvent&)>;

// True while the calling thread has a FatalStop thrown that no handler has taken: for a
// terminate handler, which optimised code may reach straight from a function that may
// not throw, without the exception ever becoming the current one it could ask about.
bool fatal_stop_in_flight() noexcept;

// Reports the stop through the hook, then throws FatalStop. A stop raised while another
// exception is unwinding cannot be caught: it is reported and the process aborts.
[[noreturn]] void fatal_stop(std::string message,
                             SourceLocation where = SourceLocation::current(sizeof("fatal_stop") - 1));

namespace detail {

// While one lives, the calling thread's stops are thrown without a report: for an
// assertion that expects a stop inside a call and shows the stop's message itself.
// A stop that cannot be caught is still reported.
class UnreportedStops {
public:
    UnreportedStops() noexcept;
    ~UnreportedStops();
    UnreportedStops(const UnreportedStops&) = delete;
    UnreportedStops& operator=(const UnreportedStops&) = delete;
};

}  // namespace detail

// Reports a stop whose exception already exists (a foreign exception caught at a check's
// boundary, say) without throwing.
void report_stop(const StopPayload& payload, SourceLocation where, bool can_unwind = true);

// Replaces the process-wide stop hook and returns the previous one. An empty hook means
// the default report. Safe to call while other threads stop.
StopHook set_stop_hook(StopHook hook);

// The default report: "\nthread '{name}' ({id}) panicked at {location}:\n{message}\n",
// then the backtrace hint on the first stop of the process (or a backtrace when
// BRIMLET_BACKTRACE is set to anything but "0"). It goes to the thread's capture
// target when it has one, else straight to standard error.
void write_stop_report(const StopEvent& event);

// The report's text without the hint: exposed for tests and for callers that frame it.
std::string format_stop_report(const StopEvent& event);

// The message of a stop as its report shows it: the text, or for a non-text payload a
// line that names the payload's type.
std::string stop_message(const StopPayload& payload);

}  // namespace brimlet
