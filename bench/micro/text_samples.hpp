#pragma once

#include <cstddef>
#include <string>

namespace brimlet::bench {

// Captured output as checks print it: lines of ASCII with now and then a tab, a quote,
// a non-ASCII character and, with `invalid_every`, a stray byte that is not UTF-8.
inline std::string sample_output(std::size_t bytes, std::size_t invalid_every = 0) {
    std::string text;
    text.reserve(bytes + 64);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "step ";
        text += std::to_string(line);
        text += ":\tvalue \"";
        text += line % 7 == 0 ? "gr\xC3\xBC\xC3\x9F" "e" : "plain";
        text += "\" reached ]]> after <?work? in 12 ms";
        if (invalid_every != 0 && line % invalid_every == 0) text += "\xFF";
        text += '\n';
    }
    text.resize(bytes);
    return text;
}

}  // namespace brimlet::bench
