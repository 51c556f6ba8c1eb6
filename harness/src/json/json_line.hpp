#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brimlet::harness {

// One line of the event stream: "{ ", the members joined by ", ", " }" and a line feed,
// each member `"key": value`. Members appear in the order they are added; keys are
// fixed words and are written as given.
class JsonLine {
public:
    // A fixed word such as "suite", quoted as it is.
    JsonLine& word(std::string_view key, std::string_view fixed);
    // Any text: read as UTF-8 (invalid sequences become U+FFFD), escaped and quoted, so
    // the line stays valid JSON whatever bytes a check or its author produced.
    JsonLine& text(std::string_view key, std::string_view text);
    JsonLine& number(std::string_view key, std::uint64_t value);
    JsonLine& boolean(std::string_view key, bool value);
    // Seconds or nanoseconds, in the shortest round-trip decimal form.
    JsonLine& decimal(std::string_view key, double value);

    // The finished line, line feed included.
    std::string finish() const;

private:
    void key(std::string_view key);

    std::string line_ = "{ ";
    bool first_ = true;
};

}  // namespace brimlet::harness
