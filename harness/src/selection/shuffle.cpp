/*
 * Turns a seed into a repeatable order for the check list. The seed comes from the options or the
 * clock, and a hash condenses the list as it stands. Both feed a chain of hashes that yields one
 * swap target per position. The list hash depends on the order of the entries, so it has to be
 * taken before the first swap.
 */
#include "selection/shuffle.hpp"

#include <string>
#include <utility>

#include <brimlet/fatal_stop.hpp>
#include "selection/siphash.hpp"

namespace brimlet::harness {
namespace {

SipHasher shuffle_hasher() noexcept { return SipHasher(SipKey{}, 1, 3); }

// How far before 1970 the clock reads, as seconds with nine decimals. Worked in
// unsigned ticks so that even the earliest representable instant cannot overflow.
std::string describe_pre_epoch(std::chrono::system_clock::duration since_epoch) {
    using Ticks = std::chrono::duration<std::uint64_t, std::chrono::system_clock::period>;
    const Ticks behind{0 - static_cast<std::uint64_t>(since_epoch.count())};
    const auto whole = std::chrono::duration_cast<std::chrono::duration<std::uint64_t>>(behind);
    const auto rest = std::chrono::duration_cast<std::chrono::duration<std::uint64_t, std::nano>>(behind - whole);
    std::string fraction = std::to_string(rest.count());
    // The remainder is below one second, so it has at most nine digits. Without the zeros, 1 s and
    // 5 ns would read 1.5 instead of 1.000000005.
    fraction.insert(0, 9 - fraction.size(), '0');
    return "the wall clock reads " + std::to_string(whole.count()) + "." + fraction +
           "s before 1970-01-01 00:00:00 UTC";
}

std::uint64_t nanos_since_epoch(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since < std::chrono::system_clock::duration::zero()) {
        fatal_stop("Failed to get system time: " + describe_pre_epoch(since));
    }
    // Unsigned arithmetic keeps the low 64 bits of a count that may not fit.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
    return static_cast<std::uint64_t>(whole.count()) * 1'000'000'000u + static_cast<std::uint64_t>(rest.count());
}

}  // namespace

std::chrono::system_clock::time_point system_wall_clock() { return std::chrono::system_clock::now(); }

std::optional<std::uint64_t> shuffle_seed(const RunOptions& options, const WallClock& clock) {
    // A given seed is enough by itself: it is returned even when shuffle is unset, and the clock
    // is not read.
    if (options.shuffle_seed) return options.shuffle_seed;
    if (!options.shuffle) return std::nullopt;
    return nanos_since_epoch(clock());
}

std::uint64_t shuffle_hash(std::span<const SelectedCheck> checks) noexcept {
    SipHasher hasher = shuffle_hasher();
    hasher.write_u64(checks.size());
    for (const SelectedCheck& check : checks) {
        hasher.write_u64(2);
        hasher.write(check.descriptor->name);
        // Marks the end of the name, so its bytes cannot run into the fill mode; 0xff does not
        // occur in valid UTF-8.
        hasher.write_u8(0xff);
        hasher.write_u64(static_cast<std::uint64_t>(check.fill));
    }
    return hasher.finish();
}

std::vector<std::size_t> shuffle_swaps(std::uint64_t seed, std::uint64_t hash, std::size_t count) {
    std::vector<std::size_t> swaps;
    swaps.reserve(count);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        SipHasher hasher = shuffle_hasher();
        hasher.write_u64(state);
        hasher.write_u64(hash);
        // Each hash becomes the input of the next step, so a target depends on all steps before
        // it.
        state = hasher.finish();
        // The target lies between i and count - 1: with count 5, i 2 and state 10, it is 2 + 10 %
        // 3 = 3. The divisor is at least 1, and the last entry stays in place.
        swaps.push_back(i + static_cast<std::size_t>(state % (count - i)));
    }
    return swaps;
}

void shuffle_checks(std::vector<SelectedCheck>& checks, std::uint64_t seed) {
    const auto swaps = shuffle_swaps(seed, shuffle_hash(checks), checks.size());
    // Steps apply in ascending order, as each one acts on the arrangement left by those before it.
    for (std::size_t i = 0; i < swaps.size(); ++i) {
        if (swaps[i] != i) std::swap(checks[i], checks[swaps[i]]);
    }
}

}  // namespace brimlet::harness
