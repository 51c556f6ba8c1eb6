#pragma once

#include <string>
#include <utility>
#include <variant>

namespace brimlet::harness {

// The text of a failure while finding, reading or expanding a terminal description.
// A type of its own so that a result whose value is itself a string stays unambiguous.
struct TextError {
    std::string message;
};

// A value or the text of the error that prevented it.
template <class T>
class TextResult {
public:
    TextResult(T value) : state_(std::move(value)) {}
    TextResult(TextError error) : state_(std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).message; }

private:
    std::variant<T, TextError> state_;
};

}  // namespace brimlet::harness
