/*
 * Builds one JSON object as text, member by member. Each adder calls key() first, which places the
 * separator, then appends its value and returns the line for chaining.
 */
#include "json/json_line.hpp"

#include "json/json_escape.hpp"
#include "report/text.hpp"

namespace brimlet::harness {

void JsonLine::key(std::string_view key) {
    // The flag keeps a comma from standing before the first member.
    if (!first_) line_ += ", ";
    first_ = false;
    line_ += '"';
    line_ += key;
    line_ += "\": ";
}

JsonLine& JsonLine::word(std::string_view key, std::string_view fixed) {
    this->key(key);
    line_ += '"';
    line_ += fixed;
    line_ += '"';
    return *this;
}

JsonLine& JsonLine::text(std::string_view key, std::string_view text) {
    this->key(key);
    line_ += '"';
    // Repair comes before escaping, since the escaper copies non-ASCII bytes unchanged and would
    // let invalid ones through.
    append_json_escaped(line_, replace_invalid_utf8(text));
    line_ += '"';
    return *this;
}

JsonLine& JsonLine::number(std::string_view key, std::uint64_t value) {
    this->key(key);
    line_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view key, bool value) {
    this->key(key);
    line_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::decimal(std::string_view key, double value) {
    this->key(key);
    line_ += shortest_decimal(value);
    return *this;
}

// Works on a copy, so the stored line stays open.
std::string JsonLine::finish() const { return line_ + " }\n"; }

}  // namespace brimlet::harness
