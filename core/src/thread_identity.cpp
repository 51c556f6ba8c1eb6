#include <brimlet/thread_identity.hpp>

#include <pthread.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <functional>
#include <thread>

namespace brimlet {
namespace {

thread_local std::string given_name;
thread_local bool has_given_name = false;

bool is_main_thread() noexcept {
#if defined(__linux__)
    return current_thread_id() == static_cast<std::uint64_t>(::getpid());
#else
    static const std::thread::id first = std::this_thread::get_id();
    return std::this_thread::get_id() == first;
#endif
}

}  // namespace

std::string_view current_thread_name() noexcept {
    if (has_given_name) return given_name;
    return is_main_thread() ? std::string_view{"main"} : std::string_view{"<unnamed>"};
}

void set_current_thread_name(std::string name) {
#if defined(__linux__)
    // The kernel keeps 15 bytes of a thread's name; a longer one is cut to fit.
    const std::string os_name = name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
#endif
    given_name = std::move(name);
    has_given_name = true;
}

std::uint64_t current_thread_id() noexcept {
#if defined(__linux__)
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
#endif
}

}  // namespace brimlet
