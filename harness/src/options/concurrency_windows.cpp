#include "options/concurrency.hpp"

#include <windows.h>

#include <bit>

namespace brimlet::harness {

// The processors in the process's affinity mask rather than the machine's: a process
// started with fewer (start /affinity, a job object) should not run more checks at once.
// The mask covers the process's processor group, which is as far as the process runs.
std::size_t available_processors() noexcept {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 0;
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
}

}  // namespace brimlet::harness
