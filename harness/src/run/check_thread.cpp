#include "run/check_thread.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::harness {
namespace {

constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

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

// The thread's result says whether the body stopped after delivering its result.
char stopped_late;

void* run_body(CheckBody* raw, bool own_thread) {
    const std::unique_ptr<CheckBody> body(raw);
    return (*body)(own_thread) ? &stopped_late : nullptr;
}

void* thread_main(void* raw) { return run_body(static_cast<CheckBody*>(raw), true); }

}  // namespace

std::size_t check_stack_size(const Environment& environment) {
    static std::once_flag once;
    static std::size_t size = default_stack_size;
    std::call_once(once, [&] {
        if (const auto value = environment.get("BRIMLET_TEST_STACK_SIZE")) {
            if (const auto parsed = parse_byte_count(*value)) size = *parsed;
        }
    });
    return size;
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

bool CheckThread::join() {
    void* result = nullptr;
    pthread_join(handle_, &result);
    joinable_ = false;
    return result != nullptr;
}

void CheckThread::detach() {
    pthread_detach(handle_);
    joinable_ = false;
}

}  // namespace brimlet::harness
