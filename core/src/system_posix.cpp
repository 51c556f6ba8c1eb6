/*
 * Carries out the runtime's output, stream locking and thread identity on POSIX systems, with
 * Linux's own thread ids and names.
 */
#include "system.hpp"

#include <pthread.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

namespace brimlet::detail {

void write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // After a short write only the rest is sent: 3 of 10 bytes written leaves 7 for the next
        // pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void lock_standard_streams() noexcept {
    ::flockfile(stderr);
    ::flockfile(stdout);
}

void unlock_standard_streams() noexcept {
    ::funlockfile(stdout);
    ::funlockfile(stderr);
}

std::uint64_t system_thread_id() noexcept {
#if defined(__linux__)
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
    return std::hash<std::thread::id>{}(std::this_thread::get_id());
#endif
}

bool is_main_thread() noexcept {
#if defined(__linux__)
    // On Linux the first thread's id equals the process id.
    return system_thread_id() == static_cast<std::uint64_t>(::getpid());
#else
    // Whichever thread calls first is remembered as the first one, so the main thread must call
    // before others.
    static const std::thread::id first = std::this_thread::get_id();
    return std::this_thread::get_id() == first;
#endif
}

void set_system_thread_name(std::string_view name) noexcept {
#if defined(__linux__)
    // The kernel keeps 15 bytes of a thread's name; a longer one is cut to fit.
    char os_name[16] = {};
    // The copy adds no terminator; the zeroed last byte serves as one.
    name.copy(os_name, sizeof os_name - 1);
    ::pthread_setname_np(::pthread_self(), os_name);
#else
    (void)name;
#endif
}

}  // namespace brimlet::detail
