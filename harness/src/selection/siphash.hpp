#pragma once

#include <cstdint>
#include <string_view>

namespace brimlet::harness {

// The two 64-bit halves of a 128-bit key, each read from its 8 key bytes least
// significant byte first.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash over a byte stream fed in pieces of any size. The round counts are the
// construction's c (per 8-byte word) and d (at the end): 2 and 4 for SipHash-2-4,
// 1 and 3 for the lighter SipHash-1-3.
class SipHasher {
public:
    SipHasher(SipKey key, unsigned compression_rounds, unsigned finalization_rounds) noexcept;

    void write(std::string_view bytes) noexcept;
    void write_u8(std::uint8_t value) noexcept;
    // Fed as 8 bytes, least significant first, whatever the machine's byte order.
    void write_u64(std::uint64_t value) noexcept;

    // The hash of everything written so far; writing may go on afterwards.
    std::uint64_t finish() const noexcept;

private:
    struct State {
        std::uint64_t v0, v1, v2, v3;
    };

    void absorb(std::uint64_t word) noexcept;
    static void rounds(State& state, unsigned count) noexcept;

    State state_;
    std::uint64_t pending_ = 0;  // the bytes of an unfinished word, little-endian
    unsigned pending_count_ = 0;
    std::uint64_t length_ = 0;  // only its low byte reaches the hash
    unsigned compression_rounds_;
    unsigned finalization_rounds_;
};

}  // namespace brimlet::harness
