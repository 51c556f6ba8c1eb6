#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brimlet::harness {

// A failed write, flush, create or colour change of the report. `code` is the system's
// error number, 0 for errors that do not come from the system (invalid data).
struct OutputError {
    enum class Kind { NotFound, PermissionDenied, BrokenPipe, StorageFull, IsADirectory, InvalidData, Other };

    Kind kind = Kind::Other;
    int code = 0;
    std::string message;
    // The file it concerns, as the user named it ("log file `out.log`"); empty for
    // standard output, whose errors read as before.
    std::string file;

    static OutputError from_errno(int code);
    static OutputError invalid_data(std::string message);
};

// The diagnostic rendering: the file when there is one, the kind, the message and the
// system's error number, e.g. "storage full: No space left on device (os error 28)" or
// "log file `out.log`: storage full: No space left on device (os error 28)".
std::string describe(const OutputError& error);

// Empty on success; otherwise the first error met.
using IoStatus = std::optional<OutputError>;

// A value or the output error that prevented it.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(OutputError error) : state_(std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const OutputError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, OutputError> state_;
};

}  // namespace brimlet::harness
