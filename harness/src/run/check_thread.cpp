#include "run/check_thread.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <brimlet/fatal_stop.hpp>
#include "run/out_of_memory.hpp"
#include "run/stack_memory.hpp"

namespace brimlet::harness {

// What a thread started ahead waits for: a mutex and a condition variable rather than an
// atomic wait, whose wake-ups MinGW-w64's C++ runtime misses (threads started ahead
// never woke there).
class SlotSignal {
public:
    void set(std::uint32_t value) {
        {
            const std::lock_guard lock(mutex_);
            value_ = value;
        }
        changed_.notify_one();
    }
    // Waits until the value is no longer `value`, and returns the new one.
    std::uint32_t wait_while(std::uint32_t value) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return value_ != value; });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t value_ = 0;
};

// A check thread's memory and its check's record, made once and reused by the threads
// that run in it later.
struct CheckThreads::Slot {
    std::size_t stack_size = 0;  // the size asked for when it was made
    std::optional<ThreadStackMemory> memory;
    std::unique_ptr<char[]> heap_handler_stack;  // only without a mapping
    pthread_t thread{};
    CheckRecord record;
    std::shared_ptr<Shared> owner;
    // A thread started ahead waits until its check is handed over, or it is told to end.
    bool ahead = false;
    SlotSignal signal;
    // Set by the thread once its result is out: only its end remains.
    std::atomic<bool> delivered{false};
    // A detached thread's: 0 once the system has ended it.
    std::atomic<std::uint32_t> alive{0};
    bool end_told = false;
};

// What a launcher's threads share with it; it lives as long as the last of them, since
// a thread abandoned by the run still looks here when its check ends.
struct CheckThreads::Shared {
    ThreadSettings settings;
    CheckBody body = nullptr;
    std::mutex mutex;
    std::condition_variable none_creating;
    std::vector<Slot*> ahead;  // threads started ahead, waiting for a check
    std::size_t creating = 0;  // threads being started ahead right now
    std::size_t started = 0;   // checks started
    std::size_t finished = 0;  // checks ended on their threads
    std::size_t most_running = 0;
    // Set once a check was started after another had ended: more checks are coming as
    // checks end, so ending threads start threads ahead. The first checks of a run are
    // started at once, and a run of a few checks starts no thread in vain.
    bool steady = false;
    bool closed = false;
};

namespace {

using Slot = CheckThreads::Slot;
using Shared = CheckThreads::Shared;

enum : std::uint32_t { waiting = 0, go = 1, end_unused = 2 };

std::optional<std::size_t> parse_byte_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, std::size_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::size_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// The slots of the process. Slots are never freed while a run may still use them: a
// thread abandoned by fail-fast runs on in its slot until the process ends.
class SlotPool {
public:
    Slot* take(std::size_t stack_size, bool handler_stack) {
        Slot* slot = nullptr;
        {
            const std::lock_guard lock(mutex_);
            // Free slots made for another size are an earlier run's: released.
            std::erase_if(free_, [&](Slot* free) {
                if (free->stack_size == stack_size) return false;
                if (free->memory) unmap_thread_stack(*free->memory);
                std::erase(all_, free);
                delete free;
                return true;
            });
            if (!free_.empty()) {
                slot = free_.back();
                free_.pop_back();
            }
        }
        if (slot == nullptr) {
            slot = new Slot;
            slot->stack_size = stack_size;
            slot->memory = map_thread_stack(stack_size);
            const std::lock_guard lock(mutex_);
            all_.push_back(slot);
        }
        if (handler_stack && !slot->memory && !slot->heap_handler_stack) {
            slot->heap_handler_stack = std::make_unique<char[]>(handler_stack_bytes);
        }
        return slot;
    }

    // For a thread that has been joined, or never started.
    void give(Slot* slot) {
        slot->owner.reset();
        slot->record.queue.reset();
        slot->record.completed.reset();
        slot->ahead = false;
        slot->signal.set(waiting);
        slot->delivered.store(false, std::memory_order_relaxed);
        slot->alive.store(0, std::memory_order_relaxed);
        slot->end_told = false;
        const std::lock_guard lock(mutex_);
        free_.push_back(slot);
    }

private:
    std::mutex mutex_;
    std::vector<Slot*> all_;   // every slot, in use or free
    std::vector<Slot*> free_;
};

// Never destroyed: abandoned threads may still use it while the process exits.
SlotPool& slot_pool() {
    static SlotPool* const pool = new SlotPool;
    return *pool;
}

void* thread_main(void* raw);

int create_thread(Slot& slot, const ThreadSettings& settings) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (slot.memory) {
        pthread_attr_setstack(&attributes, slot.memory->stack, slot.memory->stack_size);
    } else {
        // A size below the system's minimum is refused by the attribute call; the thread
        // then gets the default stack rather than failing.
        pthread_attr_setstacksize(&attributes, settings.stack_size);
    }
    const int error = settings.create(&slot.thread, &attributes, &thread_main, &slot);
    pthread_attr_destroy(&attributes);
    return error;
}

void deliver(CheckRecord& record) {
    if (!record.completed) return;
    try {
        record.queue->push(std::move(*record.completed));
    } catch (const std::bad_alloc&) {
        end_for_lack_of_memory("while capturing the output of a check");
    }
    record.completed.reset();
}

// A check that took longer than this starts no thread ahead. Starts are then not what
// holds a run back, and a thread started ahead would do harm: it waits on whichever
// processor it first ran on, which checks that do real work keep busy, and once it is
// handed a check it shares that processor while the one its check's predecessor freed
// stays idle. A thread the launcher starts for the check is placed on an idle one.
constexpr std::chrono::microseconds quick_check{100};

// Called by a thread whose check has ended, outside the check's scope, so that the new
// thread inherits nothing of that check.
void start_ahead(const std::shared_ptr<Shared>& shared, bool after_quick_check) {
    {
        const std::lock_guard lock(shared->mutex);
        ++shared->finished;
        const std::size_t waiting_threads = shared->ahead.size() + shared->creating;
        if (!after_quick_check || shared->closed || !shared->steady || waiting_threads >= shared->most_running ||
            shared->started + waiting_threads >= shared->settings.planned) {
            return;
        }
        ++shared->creating;
    }
    // A refusal here, or no memory for a slot, refuses no check: the launcher starts the
    // next check itself then, and a refusal there has its usual effect.
    Slot* slot = nullptr;
    try {
        slot = slot_pool().take(shared->settings.stack_size, shared->settings.handler_stacks);
    } catch (const std::bad_alloc&) {
    }
    bool started = false;
    if (slot != nullptr) {
        slot->owner = shared;
        slot->ahead = true;
        started = create_thread(*slot, shared->settings) == 0;
        if (!started) slot_pool().give(slot);
    }
    const std::lock_guard lock(shared->mutex);
    // Within the capacity the launcher reserved, since fewer wait than ran at once.
    if (started) shared->ahead.push_back(slot);
    if (--shared->creating == 0) shared->none_creating.notify_all();
}

void* thread_main(void* raw) {
    Slot& slot = *static_cast<Slot*>(raw);
    if (slot.ahead) {
        if (slot.signal.wait_while(waiting) == end_unused) return nullptr;
    }
    Shared& shared = *slot.owner;
    const bool handler_stack = shared.settings.handler_stacks;
    if (handler_stack) {
        if (slot.memory) {
            use_handler_stack(slot.memory->handler_stack, slot.memory->handler_stack_size);
        } else if (slot.heap_handler_stack) {
            use_handler_stack(slot.heap_handler_stack.get(), handler_stack_bytes);
        }
    }
    const auto began = std::chrono::steady_clock::now();
    shared.body(slot.record, true);
    start_ahead(slot.owner, std::chrono::steady_clock::now() - began < quick_check);
    // Delivery is the thread's last act, so a delivered result is final: every stop of
    // the check is caught before it, and after it only the thread's end remains, where a
    // stop (in a thread_local's destructor, say) escapes a noexcept destructor and ends
    // the process. No thread can stop after reporting success, and joining settles
    // nothing.
    deliver(slot.record);
    if (handler_stack) use_handler_stack(nullptr, 0);
    if (shared.settings.detached) {
        pthread_detach(pthread_self());
        slot.end_told = clear_when_ended(slot.alive);
    }
    slot.delivered.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

std::size_t read_stack_size(const Environment& environment) {
    const auto value = environment.get("BRIMLET_TEST_STACK_SIZE");
    const auto parsed = value ? parse_byte_count(*value) : std::nullopt;
    return parsed.value_or(default_stack_size);
}

CheckThreads::CheckThreads(ThreadSettings settings, CheckBody body) : shared_(std::make_shared<Shared>()) {
    shared_->settings = settings;
    shared_->body = body;
}

CheckThreads::~CheckThreads() {
    end_ahead();
    // Abandoned: they may still deliver into the queue, and keep their slots.
    if (!shared_->settings.detached) {
        for (Slot* slot : running_) pthread_detach(slot->thread);
    }
}

void CheckThreads::end_ahead() {
    std::vector<Slot*> ahead;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->closed = true;
        shared_->none_creating.wait(lock, [&] { return shared_->creating == 0; });
        ahead.swap(shared_->ahead);
    }
    for (Slot* slot : ahead) {
        slot->signal.set(end_unused);
        pthread_join(slot->thread, nullptr);
        slot_pool().give(slot);
    }
}

void CheckThreads::start(std::uint64_t id, const SelectedCheck& check, const CheckSettings& settings,
                         const std::shared_ptr<ResultQueue>& queue) {
    Shared& shared = *shared_;
    Slot* slot = nullptr;
    {
        const std::lock_guard lock(shared.mutex);
        if (!shared.ahead.empty()) {
            slot = shared.ahead.back();
            shared.ahead.pop_back();
        } else if (shared.finished > 0) {
            shared.steady = true;
        }
        ++shared.started;
        shared.most_running = std::max(shared.most_running, running_.size() + 1);
        shared.ahead.reserve(shared.most_running);
    }
    if (slot == nullptr) {
        slot = slot_pool().take(shared.settings.stack_size, shared.settings.handler_stacks);
        slot->owner = shared_;
    }
    CheckRecord& record = slot->record;
    record.id = id;
    record.check = check;
    record.settings = settings;
    record.queue = queue;
    if (slot->ahead) {
        slot->signal.set(go);
        running_.push_back(slot);
        return;
    }
    const int error = create_thread(*slot, shared.settings);
    if (error == 0) {
        running_.push_back(slot);
        return;
    }
    if (error == EAGAIN) {
        shared.body(record, false);
        deliver(record);
        slot_pool().give(slot);
        return;
    }
    slot_pool().give(slot);
    fatal_stop(std::string("failed to spawn thread to run test: ") + std::strerror(error));
}

void CheckThreads::join(std::uint64_t id) {
    const auto found = std::find_if(running_.begin(), running_.end(), [&](Slot* slot) { return slot->record.id == id; });
    if (found == running_.end()) return;
    Slot* const slot = *found;
    *found = running_.back();
    running_.pop_back();
    pthread_join(slot->thread, nullptr);
    slot_pool().give(slot);
}

void CheckThreads::join_finished() {
    for (std::size_t i = 0; i < running_.size();) {
        Slot* const slot = running_[i];
        const bool detached = shared_->settings.detached;
        if (!slot->delivered.load(std::memory_order_acquire) ||
            (detached && (!slot->end_told || slot->alive.load(std::memory_order_acquire) != 0))) {
            ++i;
            continue;
        }
        running_[i] = running_.back();
        running_.pop_back();
        if (!detached) pthread_join(slot->thread, nullptr);
        slot_pool().give(slot);
    }
}

}  // namespace brimlet::harness
