#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the runtime needs of the operating system, one implementation per platform
// (system_posix.cpp, system_windows.cpp).
namespace brimlet::detail {

inline constexpr int standard_error_fd = 2;

// Writes all of `bytes` to the file descriptor, retrying interrupted and short writes;
// stops silently at the first error, since nothing sensible is left to do then.
void write_all(int fd, std::string_view bytes) noexcept;

// Holds the locks of the C standard output and error streams, standard error first, so
// that no other thread's printing lands in between.
void lock_standard_streams() noexcept;
void unlock_standard_streams() noexcept;

// The operating system's identifier of the calling thread.
std::uint64_t system_thread_id() noexcept;

// Whether the calling thread is the process's first one.
bool is_main_thread() noexcept;

// Gives the calling thread's name to the system, where the system keeps thread names,
// shortened to what it keeps.
void set_system_thread_name(std::string_view name) noexcept;

}  // namespace brimlet::detail
