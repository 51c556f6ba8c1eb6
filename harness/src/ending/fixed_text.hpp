#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brimlet::harness {

// A line made where nothing may be allocated and no lock taken: the handlers of a process
// that is ending (signal handlers, the last report). Appends to a fixed buffer, cutting
// what does not fit.
class FixedText {
public:
    void put(std::string_view piece) noexcept {
        const std::size_t room = sizeof bytes_ - size_;
        if (piece.size() > room) piece = piece.substr(0, room);
        std::memcpy(bytes_ + size_, piece.data(), piece.size());
        size_ += piece.size();
    }
    void put_decimal(std::uint64_t value) noexcept {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) put(std::string_view(&digits[--count], 1));
    }
    void put_hex(std::uint32_t value) noexcept {
        put("0x");
        for (int shift = 28; shift >= 0; shift -= 4) {
            put(std::string_view(&"0123456789ABCDEF"[(value >> shift) & 0xF], 1));
        }
    }
    std::string_view view() const noexcept { return {bytes_, size_}; }
    void clear() noexcept { size_ = 0; }

private:
    char bytes_[1024];
    std::size_t size_ = 0;
};

}  // namespace brimlet::harness
