// The floor of the design for a check run: the same registry, one thread per check with
// a 2 MiB stack, at most THREADS at once, each result through one queue to the main
// thread, which joins the thread and writes one report-sized line with one write.
//
//   floor_threads COUNT THREADS BURN [MODE]
//
// BURN is the CPU time of each check in microseconds, or "mixed" for the plan of the
// mixed suite. MODE says how the threads come to be:
//   create           the main thread creates every thread, stacks from the C library
//                    (released at each thread's exit); the default
//   pooled           the same, but each stack comes from a pool of 2 MiB stacks with a
//                    guard page below, handed over with pthread_attr_setstack and
//                    returned to the pool after the join
//   parallel         the main thread creates the first THREADS threads only; each
//                    thread, once its check has returned, creates the thread of the next
//                    check, so that at most THREADS checks run at once and the main
//                    thread only joins and writes
//   pooled-parallel  both
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "mixed_plan.hpp"
#include "workload.hpp"

namespace {

constexpr std::size_t stack_size = 2 * 1024 * 1024;

// Stacks of stack_size bytes above one inaccessible page, so that an overflow faults as
// it does on a stack of the C library. Taken by whichever thread creates a thread and
// given back by the main thread after the join.
class StackPool {
public:
    StackPool() : guard_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {}

    // The lowest usable address of a free stack, or null when no memory is left.
    void* take() {
        {
            const std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                void* stack = free_.back();
                free_.pop_back();
                return stack;
            }
        }
        void* base = ::mmap(nullptr, guard_ + stack_size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        if (::mprotect(base, guard_, PROT_NONE) != 0) return nullptr;
        return static_cast<char*>(base) + guard_;
    }

    void give(void* stack) {
        const std::lock_guard lock(mutex_);
        free_.push_back(stack);
    }

private:
    std::size_t guard_;
    std::mutex mutex_;
    std::vector<void*> free_;
};

struct Done {
    std::size_t index;
    pthread_t thread;
};

struct Run {
    std::size_t count = 0;
    long burn_us = 0;
    bool mixed = false;
    bool pooled = false;
    bool parallel = false;

    pthread_attr_t attributes{};  // the 2 MiB default stack of the modes without a pool
    StackPool pool;
    std::vector<void*> stacks;  // the pooled stack of each check, given back after its join
    std::atomic<std::size_t> next{0};

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Done> done;
};

struct Item {
    Run* run;
    std::size_t index;
};

void* run_item(void* raw);

// Starts the thread of check `index`; a refusal ends the floor as a spawn failure ends a
// run, with 101.
void start_item(Run& run, std::size_t index) {
    pthread_t thread;
    int failed = 0;
    if (run.pooled) {
        void* stack = run.pool.take();
        if (stack == nullptr) std::exit(101);
        run.stacks[index] = stack;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, stack, stack_size);
        failed = pthread_create(&thread, &attributes, &run_item, new Item{&run, index});
        pthread_attr_destroy(&attributes);
    } else {
        failed = pthread_create(&thread, &run.attributes, &run_item, new Item{&run, index});
    }
    if (failed != 0) std::exit(101);
}

void* run_item(void* raw) {
    const Item item = *static_cast<Item*>(raw);
    delete static_cast<Item*>(raw);
    Run& run = *item.run;
    const long burn_us = run.mixed ? long{brimlet::bench::mixed_plan_us[item.index % brimlet::bench::mixed_plan_us.size()]}
                                   : run.burn_us;
    if (burn_us > 0) brimlet::bench::burn_cpu(std::chrono::microseconds(burn_us));
    if (run.parallel) {
        const std::size_t successor = run.next.fetch_add(1);
        if (successor < run.count) start_item(run, successor);
    }
    {
        // The thread hands over its own handle: in the parallel modes the main thread
        // never saw it created.
        const std::lock_guard lock(run.mutex);
        run.done.push_back({item.index, pthread_self()});
    }
    run.ready.notify_one();
    return nullptr;
}

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    run.count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    std::size_t threads = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (threads == 0) threads = brimlet::bench::usable_processors();
    const std::string_view burn = argc > 3 ? argv[3] : "0";
    run.mixed = burn == "mixed";
    run.burn_us = run.mixed ? 0 : std::strtol(argv[3], nullptr, 10);
    const std::string_view mode = argc > 4 ? argv[4] : "create";
    run.pooled = mode == "pooled" || mode == "pooled-parallel";
    run.parallel = mode == "parallel" || mode == "pooled-parallel";
    if (!run.pooled && !run.parallel && mode != "create") return 2;

    std::vector<std::string> names;
    const auto registry = brimlet::bench::generated_registry(run.count, brimlet::check_fn<trivial>, names);
    run.stacks.resize(run.pooled ? run.count : 0);
    pthread_attr_init(&run.attributes);
    pthread_attr_setstacksize(&run.attributes, stack_size);

    brimlet::bench::write_all("\nrunning " + std::to_string(run.count) + " tests\n");
    std::size_t running = 0, reported = 0;
    if (run.parallel) {
        // Only the first threads; every later one is started by a finishing thread.
        const std::size_t first = std::min(threads, run.count);
        run.next = first;
        for (std::size_t i = 0; i < first; ++i) start_item(run, i);
    }
    while (reported < run.count) {
        if (!run.parallel) {
            while (running < threads && run.next < run.count) {
                start_item(run, run.next++);
                ++running;
            }
        }
        Done finished;
        {
            std::unique_lock lock(run.mutex);
            run.ready.wait(lock, [&] { return !run.done.empty(); });
            finished = run.done.front();
            run.done.pop_front();
        }
        pthread_join(finished.thread, nullptr);
        if (run.pooled) run.pool.give(run.stacks[finished.index]);
        if (!run.parallel) --running;
        ++reported;
        std::string line = "test ";
        line += registry[finished.index].name;
        line += " ... ok\n";
        brimlet::bench::write_all(line);
    }
    brimlet::bench::write_all("\ntest result: ok. " + std::to_string(run.count) +
              " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
    pthread_attr_destroy(&run.attributes);
}
