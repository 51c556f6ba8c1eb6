#include <brimlet/fatal_stop.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define BRIMLET_HAVE_BACKTRACE 1
#endif

#include <brimlet/capture.hpp>
#include <brimlet/thread_identity.hpp>
#include "system.hpp"

namespace brimlet {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const StopHook> installed_hook;

// Stops the calling thread expects (and whose payload its caller inspects) are raised
// without a report while this is above 0.
thread_local int unreported_depth = 0;

// FatalStop objects alive on this thread: a thrown one lives until its handler ends.
thread_local int live_stops = 0;

// Set until the first stop of the process claims the backtrace hint.
std::atomic<bool> hint_unclaimed{true};

constexpr std::string_view backtrace_hint =
    "note: run with `BRIMLET_BACKTRACE=1` environment variable to display a backtrace\n";

bool backtrace_requested() {
    const char* value = std::getenv("BRIMLET_BACKTRACE");
    return value != nullptr && std::string_view{value} != "0";
}

std::string backtrace_text() {
    std::string text = "stack backtrace:\n";
#if defined(BRIMLET_HAVE_BACKTRACE)
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i) {
        text += "  " + std::to_string(i) + ": ";
        text += symbols != nullptr ? symbols[i] : "?";
        text += '\n';
    }
    std::free(symbols);
#else
    text += "  (backtraces are not available on this platform)\n";
#endif
    return text;
}

// The report is assembled in a small fixed buffer so that, when it fits, it leaves in
// one write and other threads' output cannot land inside it.
class ReportWriter {
public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    ~ReportWriter() { flush(); }

    void put(std::string_view piece) {
        if (piece.size() > sizeof(buffer_) - used_) {
            flush();
            if (piece.size() > sizeof(buffer_)) return detail::write_all(fd_, piece);
        }
        std::memcpy(buffer_ + used_, piece.data(), piece.size());
        used_ += piece.size();
    }

    void flush() {
        detail::write_all(fd_, {buffer_, used_});
        used_ = 0;
    }

private:
    int fd_;
    char buffer_[512];
    std::size_t used_ = 0;
};

std::string_view payload_text(const StopPayload& payload, std::string& scratch) {
    if (const auto* text = std::get_if<std::string>(&payload)) return *text;
    scratch = "non-text payload of type `" + std::get<NonTextPayload>(payload).type_name + "`";
    return scratch;
}

template <class Put>
void compose_report(const StopEvent& event, Put&& put) {
    std::string scratch;
    put("\nthread '");
    put(event.thread_name);
    put("' (");
    put(std::to_string(event.thread_id));
    put(") panicked at ");
    put(event.location.file);
    put(":");
    put(std::to_string(event.location.line));
    put(":");
    put(std::to_string(event.location.column));
    put(":\n");
    put(payload_text(event.payload, scratch));
    put("\n");
}

}  // namespace

std::string_view FatalStop::message() const noexcept {
    const auto* text = std::get_if<std::string>(&payload_);
    return text != nullptr ? std::string_view{*text} : std::string_view{};
}

namespace detail {

UnreportedStops::UnreportedStops() noexcept { ++unreported_depth; }
UnreportedStops::~UnreportedStops() { --unreported_depth; }

}  // namespace detail

std::string stop_message(const StopPayload& payload) {
    std::string scratch;
    return std::string(payload_text(payload, scratch));
}

std::string format_stop_report(const StopEvent& event) {
    std::string text;
    compose_report(event, [&](std::string_view piece) { text += piece; });
    return text;
}

void write_stop_report(const StopEvent& event) {
    std::string tail;
    if (backtrace_requested()) {
        tail = backtrace_text();
    } else if (hint_unclaimed.exchange(false)) {
        tail = backtrace_hint;
    }
    if (const auto target = capture_target()) {
        // A buffer whose check has been reported takes nothing more: the report then
        // goes to standard error, still in one write.
        const std::string report = format_stop_report(event) + tail;
        if (!target->append(report)) detail::write_all(detail::standard_error_fd, report);
        return;
    }
    {
        ReportWriter writer(detail::standard_error_fd);
        compose_report(event, [&](std::string_view piece) { writer.put(piece); });
    }
    detail::write_all(detail::standard_error_fd, tail);
}

StopHook set_stop_hook(StopHook hook) {
    auto replacement = hook ? std::make_shared<const StopHook>(std::move(hook)) : nullptr;
    const std::lock_guard lock(hook_mutex);
    std::swap(installed_hook, replacement);
    return replacement ? *replacement : StopHook{};
}

void report_stop(const StopPayload& payload, SourceLocation where, bool can_unwind) {
    std::shared_ptr<const StopHook> hook;
    {
        const std::lock_guard lock(hook_mutex);
        hook = installed_hook;
    }
    const StopEvent event{current_thread_name(), current_thread_id(), payload, where, can_unwind};
    if (hook) {
        (*hook)(event);
    } else {
        write_stop_report(event);
    }
}

FatalStop::FatalStop(StopPayload payload, SourceLocation where) : payload_(std::move(payload)), where_(where) {
    ++live_stops;
}
FatalStop::FatalStop(const FatalStop& other) : payload_(other.payload_), where_(other.where_) { ++live_stops; }
FatalStop::FatalStop(FatalStop&& other) noexcept : payload_(std::move(other.payload_)), where_(other.where_) {
    ++live_stops;
}
FatalStop::~FatalStop() { --live_stops; }

bool fatal_stop_in_flight() noexcept { return live_stops > 0 && std::uncaught_exceptions() > 0; }

void fatal_stop(std::string message, SourceLocation where) {
    StopPayload payload{std::move(message)};
    // A second stop while the first unwinds has no handler to reach: report and abort.
    const bool can_unwind = std::uncaught_exceptions() == 0;
    if (unreported_depth == 0 || !can_unwind) report_stop(payload, where, can_unwind);
    if (!can_unwind) std::abort();
    throw FatalStop(std::move(payload), where);
}

}  // namespace brimlet
