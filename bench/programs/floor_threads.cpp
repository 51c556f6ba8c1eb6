// The floor of the design for a check run: the same registry, one thread per check with
// a 2 MiB stack, at most THREADS at once, each result through one queue to the main
// thread, which joins the thread and writes one report-sized line with one write.
//
//   floor_threads COUNT THREADS BURN_US
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "workload.hpp"

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::size_t> done;
};

struct Item {
    Queue* queue;
    std::size_t index;
    long burn_us;
};

void* run_item(void* raw) {
    const Item item = *static_cast<Item*>(raw);
    delete static_cast<Item*>(raw);
    if (item.burn_us > 0) brimlet::bench::burn_cpu(std::chrono::microseconds(item.burn_us));
    {
        const std::lock_guard lock(item.queue->mutex);
        item.queue->done.push_back(item.index);
    }
    item.queue->ready.notify_one();
    return nullptr;
}

void trivial() {}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    std::size_t threads = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    if (threads == 0) threads = brimlet::bench::usable_processors();
    const long burn_us = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;

    std::vector<std::string> names;
    const auto registry = brimlet::bench::generated_registry(count, brimlet::check_fn<trivial>, names);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);

    Queue queue;
    std::vector<pthread_t> handles(count);
    brimlet::bench::write_all("\nrunning " + std::to_string(count) + " tests\n");
    std::size_t next = 0, running = 0;
    while (next < count || running > 0) {
        while (running < threads && next < count) {
            if (pthread_create(&handles[next], &attributes, &run_item, new Item{&queue, next, burn_us}) != 0) {
                return 101;
            }
            ++next;
            ++running;
        }
        std::size_t index;
        {
            std::unique_lock lock(queue.mutex);
            queue.ready.wait(lock, [&] { return !queue.done.empty(); });
            index = queue.done.front();
            queue.done.pop_front();
        }
        pthread_join(handles[index], nullptr);
        --running;
        std::string line = "test ";
        line += registry[index].name;
        line += " ... ok\n";
        brimlet::bench::write_all(line);
    }
    brimlet::bench::write_all("\ntest result: ok. " + std::to_string(count) +
              " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
    pthread_attr_destroy(&attributes);
}
