/*
 * Checks SipHasher against fixed hash values and against itself. sip24 and sip13 hash a whole
 * message in one write, with two fixed keys and round counts. Their results serve as the expected
 * values when the same bytes arrive in pieces, as numbers, or with a finish in between.
 */
#include "selection/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace brimlet::harness {
namespace {

// Byte i has the value i, so a byte that is lost, repeated or swapped changes the message and
// should show in the hash.
std::string counting_bytes(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

// The key words are little-endian, so key byte 00 is the lowest byte of the first word. The last
// two arguments are the rounds for each message word and the rounds at the end.
std::uint64_t sip24(std::string_view bytes) {
    // The reference key: bytes 00 01 .. 0f.
    SipHasher hasher(SipKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}, 2, 4);
    hasher.write(bytes);
    return hasher.finish();
}

std::uint64_t sip13(std::string_view bytes) {
    SipHasher hasher(SipKey{}, 1, 3);
    hasher.write(bytes);
    return hasher.finish();
}

// The reference vectors for the messages 00, 00 01, ... of each length, read as
// little-endian 64-bit numbers. Lengths 7 to 9 cross the first word boundary.
TEST(SipHash24, MatchesTheReferenceVectors) {
    const std::uint64_t expected[] = {
        0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
        0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
        0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
        0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
        0x3f2acc7f57c29bdbULL,
    };
    // The index is also the message length, so the 17 values cover lengths 0 to 16, up to two full
    // words.
    for (std::size_t length = 0; length < std::size(expected); ++length) {
        EXPECT_EQ(sip24(counting_bytes(length)), expected[length]) << "message length " << length;
    }
}

// The longer messages are a lone byte, exactly one 8-byte word, a word with four bytes over, and
// eight whole words.
TEST(SipHash13, MatchesIndependentlyComputedValuesWithTheZeroKey) {
    struct Case {
        std::string message;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"", 0xd1fba762150c532cULL},
        {"a", 0x407448d2b89b1813ULL},
        {"abcdefgh", 0x3f7b849c0b8e35eaULL},
        {"hello, world", 0xd792fbf81ec197f9ULL},
        {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(sip13(c.message), c.expected) << "message \"" << c.message << "\"";
}

// The 29 bytes are three words and five bytes over. Any first cut followed by pieces of 1, 7, 8 or
// 9 bytes makes writes start and end inside words, where the hasher has to hold back an unfinished
// word.
TEST(SipHasher, GivesTheSameHashHoweverTheBytesAreSplit) {
    const std::string message = counting_bytes(29);
    const std::uint64_t whole = sip24(message);
    for (std::size_t first = 0; first <= message.size(); ++first) {
        for (const std::size_t second : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
            SipHasher hasher(SipKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL}, 2, 4);
            const std::string_view rest = std::string_view{message}.substr(first);
            hasher.write(std::string_view{message}.substr(0, first));
            // substr shortens the last piece to what is left. When the first write took the whole
            // message, rest is empty and the loop does not run.
            for (std::size_t at = 0; at < rest.size(); at += second) hasher.write(rest.substr(at, second));
            EXPECT_EQ(hasher.finish(), whole) << "split after " << first << ", then pieces of " << second;
        }
    }
}

// The single byte goes first, so the 64-bit number starts in the middle of a word and is split
// over two. Its lowest byte, 01, has to come right after ff.
TEST(SipHasher, FeedsNumbersLeastSignificantByteFirst) {
    SipHasher numbers(SipKey{}, 1, 3);
    numbers.write_u8(0xff);
    numbers.write_u64(0x0807060504030201ULL);
    EXPECT_EQ(numbers.finish(), sip13("\xff\x01\x02\x03\x04\x05\x06\x07\x08"));
}

TEST(SipHasher, FinishLeavesTheStreamOpen) {
    SipHasher hasher(SipKey{}, 1, 3);
    hasher.write("hello, ");
    // If finish mixed its padding into the running state for good, this hash would still match but
    // the one after "world" would not.
    EXPECT_EQ(hasher.finish(), sip13("hello, "));
    hasher.write("world");
    EXPECT_EQ(hasher.finish(), sip13("hello, world"));
}

}  // namespace
}  // namespace brimlet::harness
