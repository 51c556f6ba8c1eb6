#pragma once

#include <cstdint>

#include "io/output_error.hpp"
#include "io/sink.hpp"

namespace brimlet::harness {

// 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; 8 to 15 bright.
enum class Color : std::uint8_t {
    Black = 0, Red = 1, Green = 2, Yellow = 3, Blue = 4, Magenta = 5, Cyan = 6, White = 7,
};

// Standard output with colour changes. Each change returns whether it was applied
// (false: this terminal cannot show it), or the output error that stopped it.
class Terminal : public Sink {
public:
    virtual Result<bool> set_foreground(std::uint8_t color) = 0;
    virtual Result<bool> reset() = 0;
};

}  // namespace brimlet::harness
