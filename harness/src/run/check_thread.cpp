#include "run/check_thread.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::harness {
namespace {

std::optional<std::size_t> parse_byte_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, std::size_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::size_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

void run_body(CheckBody* raw, bool own_thread) {
    const std::unique_ptr<CheckBody> body(raw);
    (*body)(own_thread);
}

void* thread_main(void* raw) {
    run_body(static_cast<CheckBody*>(raw), true);
    return nullptr;
}

}  // namespace

std::size_t read_stack_size(const Environment& environment) {
    const auto value = environment.get("BRIMLET_TEST_STACK_SIZE");
    const auto parsed = value ? parse_byte_count(*value) : std::nullopt;
    return parsed.value_or(default_stack_size);
}

std::optional<CheckThread> CheckThread::start_or_run(CheckBody body, std::size_t stack_size,
                                              ThreadCreate create) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A size below the system's minimum is refused by the attribute call; the thread
    // then gets the default stack rather than failing.
    pthread_attr_setstacksize(&attributes, stack_size);
    auto* owned = new CheckBody(std::move(body));
    pthread_t handle{};
    const int error = create(&handle, &attributes, &thread_main, owned);
    pthread_attr_destroy(&attributes);
    if (error == 0) return CheckThread(handle);
    if (error == EAGAIN) {
        run_body(owned, false);
        return std::nullopt;
    }
    delete owned;
    fatal_stop(std::string("failed to spawn thread to run test: ") + std::strerror(error));
}

CheckThread::~CheckThread() {
    if (joinable_) pthread_join(handle_, nullptr);
}

void CheckThread::join() {
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

void CheckThread::detach() {
    pthread_detach(handle_);
    joinable_ = false;
}

}  // namespace brimlet::harness
