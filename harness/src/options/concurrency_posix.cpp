#include "options/concurrency.hpp"

#include <cerrno>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace brimlet::harness {
namespace {

#if defined(__linux__)
// The affinity mask rather than the machine's count: a process confined by taskset or a
// container's cpuset should not start more checks than it has processors.
std::size_t affinity_processors() noexcept {
    // The mask must be at least as large as the kernel's; grow it until the call accepts it.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool ok = sched_getaffinity(0, size, set) == 0;
        const int count = ok ? CPU_COUNT_S(size, set) : 0;
        const bool too_small = !ok && errno == EINVAL;
        CPU_FREE(set);
        if (ok) return static_cast<std::size_t>(count);
        if (!too_small) return 0;
    }
    return 0;
}
#endif

}  // namespace

std::size_t available_processors() noexcept {
#if defined(__linux__)
    if (const std::size_t count = affinity_processors(); count > 0) return count;
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace brimlet::harness
