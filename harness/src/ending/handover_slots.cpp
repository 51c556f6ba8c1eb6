#include "ending/handover_slots.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

namespace brimlet::harness {
namespace {

constexpr std::uint64_t handover_slot_count = 64;
Handover handovers[handover_slot_count];
// The armed bit and the number of slots claimed share one word, so that disarming tells
// exactly which claims came before it.
constexpr std::uint64_t armed_bit = std::uint64_t{1} << 63;
std::atomic<std::uint64_t> handover_word{0};
std::atomic<int> stop_signal{0};

std::atomic<const std::string_view*> names{nullptr};
std::atomic<std::size_t> name_count{0};

}  // namespace

bool handover_armed() noexcept { return (handover_word.load(std::memory_order_acquire) & armed_bit) != 0; }

bool record_handover(const EndingFacts& facts) noexcept {
    std::uint64_t word = handover_word.load(std::memory_order_acquire);
    do {
        if ((word & armed_bit) == 0 || (word & ~armed_bit) >= handover_slot_count) return false;
    } while (!handover_word.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel));
    Handover& slot = handovers[word & ~armed_bit];
    slot.tag = check_tag();
    slot.ending = captured_output_released() ? Ending::Uncatchable : facts.ending.value_or(Ending::Signal);
    slot.cause = facts.cause;
    slot.status = facts.status;
    slot.buffer = current_capture_buffer();
    slot.detail_size = std::min(facts.detail.size(), sizeof slot.detail);
    if (slot.detail_size > 0) std::memcpy(slot.detail, facts.detail.data(), slot.detail_size);
    slot.ready.store(true, std::memory_order_release);
    handover_platform::wake();
    return true;
}

void record_stop_signal(int signal_number) noexcept {
    int none = 0;
    (void)stop_signal.compare_exchange_strong(none, signal_number);
    handover_platform::wake();
}

void keep_in_process_names(std::vector<std::string_view> run_names) {
    // Each run's names are kept for the life of the process: a thread of an earlier run
    // may still end the process and have a handler read them while a later run names
    // its own. A handler that reads between the two stores finds none.
    // A deque's elements stay where they are as it grows; the deque itself is never
    // destroyed, since a thread may read while the process exits.
    static auto* const kept = new std::deque<std::vector<std::string_view>>;
    const std::vector<std::string_view>& run = kept->emplace_back(std::move(run_names));
    names = nullptr;
    name_count = run.size();
    names = run.data();
}

const std::string_view* in_process_check_name(std::uint64_t tag) noexcept {
    const std::string_view* kept = names.load();
    if (kept == nullptr || tag == 0 || tag > name_count.load()) return nullptr;
    return &kept[tag - 1];
}

bool in_process_tag_known(std::uint64_t tag) noexcept { return names.load() != nullptr && tag <= name_count.load(); }

bool in_process_names_kept() noexcept { return names.load() != nullptr; }

void arm_handovers() noexcept { handover_word.fetch_or(armed_bit, std::memory_order_release); }

std::uint64_t disarm_handovers() noexcept {
    return handover_word.fetch_and(~armed_bit, std::memory_order_acq_rel) & ~armed_bit;
}

std::uint64_t handovers_claimed() noexcept { return handover_word.load(std::memory_order_acquire) & ~armed_bit; }

const Handover& handover_slot(std::uint64_t index) noexcept { return handovers[index]; }

int take_stop_signal() noexcept { return stop_signal.exchange(0); }

}  // namespace brimlet::harness
