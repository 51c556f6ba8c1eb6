#include <brimlet/capture.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <utility>

#include "stdio_routing.hpp"
#include "system.hpp"
#include "thread_inheritance.hpp"
#include "thread_slot.hpp"

namespace brimlet {
namespace {

thread_local constinit detail::ThreadSlot<CaptureBuffer> thread_target;
// The same buffer as a plain pointer: a signal handler may read it on any thread, where
// touching thread_target could first have to set it up (and allocate).
thread_local const CaptureBuffer* thread_buffer = nullptr;
thread_local std::uint64_t thread_check_tag = 0;

// Into the buffer; or, once its check's output has been taken, to standard error, at
// once and in one write: the check has been reported, and the report on standard output
// (a JSON stream, a JUnit document) must stay whole.
void deliver(CaptureBuffer& target, std::string_view bytes) {
    if (!target.append(bytes)) detail::write_all(detail::standard_error_fd, bytes);
}

// Threads a check starts inherit the target through a thread start that nothing names
// (thread_inheritance_<platform>.cpp); this reference links it wherever capture is.
[[gnu::used]] void (*const keep_thread_inheritance)() noexcept = &detail::link_thread_inheritance;

// Stands in for the stream buffer of std::cout, std::cerr and std::clog. It keeps no
// buffer of its own, so every piece lands, whole and in order, either in the thread's
// capture target or in the stream's original buffer.
class RoutingBuffer final : public std::streambuf {
public:
    explicit RoutingBuffer(std::streambuf* original) : original_(original) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (CaptureBuffer* target = thread_target.raw()) {
            deliver(*target, {s, static_cast<std::size_t>(n)});
            return n;
        }
        return original_->sputn(s, n);
    }

    int sync() override { return thread_target.raw() != nullptr ? 0 : original_->pubsync(); }

private:
    std::streambuf* original_;
};

}  // namespace

bool CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    if (taken_) return false;
    bytes_.append(bytes);
    if (mirror_.bytes != nullptr && mirror_.owner->load(std::memory_order_acquire) == mirror_.tag) {
        // Claimed first, so that a forked process appending at the same time gets its own
        // part of the room.
        const std::uint64_t at = mirror_.size->fetch_add(bytes.size(), std::memory_order_acq_rel);
        if (at < mirror_.capacity) {
            std::memcpy(mirror_.bytes + at, bytes.data(), std::min<std::uint64_t>(bytes.size(), mirror_.capacity - at));
        }
    }
    return true;
}

void CaptureBuffer::set_mirror(const CaptureMirror& mirror) {
    const std::lock_guard lock(mutex_);
    mirror_ = mirror;
}

std::string CaptureBuffer::contents() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::optional<std::string> CaptureBuffer::contents_if_free() const {
    const std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return bytes_;
}

std::string CaptureBuffer::take() {
    const std::lock_guard lock(mutex_);
    taken_ = true;
    mirror_ = {};
    return std::exchange(bytes_, std::string{});
}

void CaptureBuffer::reopen() {
    const std::lock_guard lock(mutex_);
    taken_ = false;
    bytes_.clear();
}

void reset_standard_streams() noexcept {
    for (std::ios* stream : {static_cast<std::ios*>(&std::cout), static_cast<std::ios*>(&std::cerr),
                             static_cast<std::ios*>(&std::clog)}) {
        if (stream->exceptions() != std::ios::goodbit) stream->exceptions(std::ios::goodbit);
        if (stream->rdstate() != std::ios::goodbit) stream->clear();
    }
    for (std::FILE* stream : {stdout, stderr}) {
        if (std::ferror(stream) != 0) std::clearerr(stream);
    }
}

std::uint64_t check_tag() noexcept { return thread_check_tag; }

std::uint64_t set_check_tag(std::uint64_t tag) noexcept { return std::exchange(thread_check_tag, tag); }

CaptureTarget capture_target() noexcept { return thread_target.get(); }

const CaptureBuffer* current_capture_buffer() noexcept { return thread_buffer; }

CaptureTarget set_capture_target(CaptureTarget target) noexcept {
    thread_buffer = target.get();
    return thread_target.exchange(std::move(target));
}

bool detail::capturing_output() noexcept { return thread_target.raw() != nullptr; }

bool detail::capture_output(std::string_view bytes) {
    CaptureBuffer* target = thread_target.raw();
    if (target == nullptr) return false;
    deliver(*target, bytes);
    return true;
}

void install_capture_routing() {
    // Installed once, before any check thread starts, and kept for the life of the
    // process: swapping a stream's buffer while other threads print would race. The
    // buffers are never destroyed, since threads abandoned by a run may still print
    // while the process exits.
    static const bool installed = [] {
        std::cout.rdbuf(new RoutingBuffer(std::cout.rdbuf()));
        std::cerr.rdbuf(new RoutingBuffer(std::cerr.rdbuf()));
        std::clog.rdbuf(new RoutingBuffer(std::clog.rdbuf()));
        detail::route_stdio();
        return true;
    }();
    (void)installed;
}

namespace {
void print_to(std::FILE* stream, std::string_view text) {
    if (CaptureBuffer* target = thread_target.raw()) {
        deliver(*target, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

namespace {
std::atomic<bool> released{false};
}  // namespace

bool captured_output_released() noexcept { return released.load(); }

void release_captured_output() {
    released = true;
    detail::lock_standard_streams();
    if (const CaptureTarget target = set_capture_target(nullptr)) {
        const std::string captured = target->contents();
        std::fwrite(captured.data(), 1, captured.size(), stdout);
        std::fflush(stdout);
    }
    detail::unlock_standard_streams();
}

void detail::settle_thread_stop(const FatalStop& stop) {
    const ExpectationCounter tally = expectation_tally();
    if (tally && tally->thread_stopped(stop_message(stop.payload()))) return;
    release_captured_output();
    std::abort();
}

void print(std::string_view text) { print_to(stdout, text); }
void eprint(std::string_view text) { print_to(stderr, text); }

}  // namespace brimlet
