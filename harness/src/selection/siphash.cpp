/*
 * Computes SipHash incrementally with configurable round counts. The integer writers break their
 * values into bytes for write, which gathers eight bytes into a word before absorb mixes it into
 * the state. How the input is split between calls therefore does not affect the result.
 */
#include "selection/siphash.hpp"

#include <bit>

namespace brimlet::harness {

SipHasher::SipHasher(SipKey key, unsigned compression_rounds, unsigned finalization_rounds) noexcept
    : state_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL},
      compression_rounds_(compression_rounds),
      finalization_rounds_(finalization_rounds) {}

void SipHasher::rounds(State& s, unsigned count) noexcept {
    for (unsigned i = 0; i < count; ++i) {
        s.v0 += s.v1;
        s.v1 = std::rotl(s.v1, 13);
        s.v1 ^= s.v0;
        s.v0 = std::rotl(s.v0, 32);
        s.v2 += s.v3;
        s.v3 = std::rotl(s.v3, 16);
        s.v3 ^= s.v2;
        s.v0 += s.v3;
        s.v3 = std::rotl(s.v3, 21);
        s.v3 ^= s.v0;
        s.v2 += s.v1;
        s.v1 = std::rotl(s.v1, 17);
        s.v1 ^= s.v2;
        s.v2 = std::rotl(s.v2, 32);
    }
}

void SipHasher::absorb(std::uint64_t word) noexcept {
    state_.v3 ^= word;
    rounds(state_, compression_rounds_);
    state_.v0 ^= word;
}

void SipHasher::write(std::string_view bytes) noexcept {
    length_ += bytes.size();
    for (const char c : bytes) {
        // Byte n of a word lands at bit 8n, so 0x01 then 0x02 gives 0x0201. The unsigned cast
        // keeps bytes from 0x80 up from sign-extending.
        pending_ |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * pending_count_);
        if (++pending_count_ == 8) {
            absorb(pending_);
            pending_ = 0;
            pending_count_ = 0;
        }
    }
}

void SipHasher::write_u8(std::uint8_t value) noexcept {
    const char byte = static_cast<char>(value);
    write(std::string_view{&byte, 1});
}

void SipHasher::write_u64(std::uint64_t value) noexcept {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    write(std::string_view{bytes, sizeof bytes});
}

std::uint64_t SipHasher::finish() const noexcept {
    State s = state_;
    // At most seven bytes are pending, which leaves the top byte free for the length. After 9
    // bytes, one is pending and the top byte is 0x09.
    const std::uint64_t last = (length_ << 56) | pending_;
    s.v3 ^= last;
    rounds(s, compression_rounds_);
    s.v0 ^= last;
    s.v2 ^= 0xff;
    rounds(s, finalization_rounds_);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace brimlet::harness
