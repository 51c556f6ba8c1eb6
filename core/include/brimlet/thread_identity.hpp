#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brimlet {

// The name stop reports show for the calling thread: the name given to it, "main" for
// the process's first thread, "<unnamed>" otherwise.
std::string_view current_thread_name() noexcept;

// Names the calling thread, and the operating system's thread too where the name fits.
// The name is kept for the life of the process.
void set_current_thread_name(std::string name);

// The same for a name that outlives the thread already, as a check's name does: nothing
// is copied or kept.
void set_current_thread_lasting_name(std::string_view name);

// The operating system's identifier of the calling thread.
std::uint64_t current_thread_id() noexcept;

}  // namespace brimlet
