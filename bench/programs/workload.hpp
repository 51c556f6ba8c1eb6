#pragma once

// What the whole-program benchmarks share: the generated registry every program is
// handed, the CPU burn of the busy workload and the processor count of the floors.

#include <sched.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <brimlet/check.hpp>

namespace brimlet::bench {

// N checks named check_0000000 ... with one width, so that byte order is number order,
// all calling `function`. The names live in `names`, which must outlive the registry.
inline std::vector<CheckDescriptor> generated_registry(std::size_t count, CheckFn function,
                                                       std::vector<std::string>& names) {
    const std::size_t width = std::to_string(count).size();
    names.clear();
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits = std::to_string(i);
        names.push_back("check_" + std::string(width - digits.size(), '0') + digits);
    }
    std::vector<CheckDescriptor> registry;
    registry.reserve(count);
    for (const std::string& name : names) {
        CheckDescriptor descriptor;
        descriptor.name = name;
        descriptor.source_path = "bench/programs/many_checks";
        descriptor.start_line = 1;
        descriptor.start_col = 1;
        descriptor.end_line = 1;
        descriptor.end_col = 1 + name.size();
        descriptor.kind = CheckKind::Unit;
        descriptor.function = function;
        registry.push_back(descriptor);
    }
    // Already in order; sorted anyway, as every check program hands its registry over.
    std::sort(registry.begin(), registry.end(),
              [](const CheckDescriptor& a, const CheckDescriptor& b) { return a.name < b.name; });
    return registry;
}

inline std::int64_t thread_cpu_nanos() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Spins on integer arithmetic until the calling thread has used `budget` of CPU time.
// The running value goes through an empty asm statement, so the loop cannot be folded
// away, and a thread that is preempted still does its full share of work.
inline void burn_cpu(std::chrono::microseconds budget) noexcept {
    const std::int64_t until = thread_cpu_nanos() + budget.count() * 1000;
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    do {
        for (int i = 0; i < 4096; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            asm volatile("" : "+r"(state));
        }
    } while (thread_cpu_nanos() < until);
}

// The processors this process may use, as the harness counts them by default.
inline std::size_t usable_processors() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

// One report line, or any text, to standard output with as many writes as it takes; a
// floor that cannot write ends as a run would, with 101.
inline void write_all(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) std::exit(101);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace brimlet::bench
