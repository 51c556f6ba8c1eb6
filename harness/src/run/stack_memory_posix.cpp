#include "run/stack_memory.hpp"

#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

namespace brimlet::harness {
namespace {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

// The C library places a thread's static TLS (the TLS blocks of the program and of the
// libraries loaded with it) and its control block at the top of a stack it is given.
// Their size is the sum of the loaded modules' TLS segments, with their alignment, plus
// the control block and the library's reserve for modules loaded later, which 16 KiB
// covers with room to spare.
std::size_t top_reserve() {
    static const std::size_t reserve = [] {
        std::size_t tls = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* sum) {
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& header = info->dlpi_phdr[i];
                    if (header.p_type == PT_TLS) *static_cast<std::size_t*>(sum) += header.p_memsz + header.p_align;
                }
                return 0;
            },
            &tls);
        return round_up(tls + 16 * 1024, page_size());
    }();
    return reserve;
}

}  // namespace

std::optional<ThreadStackMemory> map_thread_stack(std::size_t usable) {
    // A size the threads library refuses leaves the thread its default stack, as before.
    if (usable < static_cast<std::size_t>(PTHREAD_STACK_MIN)) return std::nullopt;
    const std::size_t page = page_size();
    ThreadStackMemory memory;
    memory.handler_stack_size = handler_stack_bytes;
    memory.stack_size = round_up(usable, page) + top_reserve();
    memory.region_size = page + memory.handler_stack_size + page + memory.stack_size;
    void* region = ::mmap(nullptr, memory.region_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                          -1, 0);
    if (region == MAP_FAILED) return std::nullopt;
    char* const low = static_cast<char*>(region);
    char* const upper_guard = low + page + memory.handler_stack_size;
    if (::mprotect(low, page, PROT_NONE) != 0 || ::mprotect(upper_guard, page, PROT_NONE) != 0) {
        ::munmap(region, memory.region_size);
        return std::nullopt;
    }
    memory.region = region;
    memory.handler_stack = low + page;
    memory.stack = upper_guard + page;
    return memory;
}

void unmap_thread_stack(const ThreadStackMemory& memory) noexcept { ::munmap(memory.region, memory.region_size); }

void use_handler_stack(void* stack, std::size_t size) noexcept {
    stack_t handler_stack{};
    if (stack == nullptr) {
        handler_stack.ss_flags = SS_DISABLE;
    } else {
        handler_stack.ss_sp = stack;
        handler_stack.ss_size = size;
    }
    ::sigaltstack(&handler_stack, nullptr);
}

bool clear_when_ended(std::atomic<std::uint32_t>& word) noexcept {
#if defined(__linux__)
    // The kernel clears the word at the thread's end, as it clears the id the threads
    // library waits on in a join; a detached thread's library record is not read again.
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(int));
    word.store(1, std::memory_order_relaxed);
    return ::syscall(SYS_set_tid_address, reinterpret_cast<int*>(&word)) >= 0;
#else
    (void)word;
    return false;
#endif
}

}  // namespace brimlet::harness
