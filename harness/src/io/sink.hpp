#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/output_error.hpp"

namespace brimlet::harness {

// Where report bytes go. Every write hands over all its bytes or returns the first
// error; nothing is buffered in between, so the report is exact and unbuffered.
class Sink {
public:
    virtual ~Sink() = default;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() = 0;
};

// A file descriptor written with write(2), retried on interruption and short writes,
// and waited for when it would block (a non-blocking pipe that is full). It owns the
// descriptor only when told to; its errors name `file` when one is given.
class FdSink final : public Sink {
public:
    explicit FdSink(int fd, bool owned = false, std::string file = {}) noexcept
        : fd_(fd), owned_(owned), file_(std::move(file)) {}
    FdSink(FdSink&& other) noexcept : fd_(other.fd_), owned_(other.owned_), file_(std::move(other.file_)) {
        other.owned_ = false;
    }
    FdSink& operator=(FdSink&&) = delete;
    ~FdSink() override;

    IoStatus write(std::string_view bytes) override;
    IoStatus flush() override { return std::nullopt; }
    int fd() const noexcept { return fd_; }

private:
    int fd_;
    bool owned_;
    std::string file_;
};

// Creates or empties the file at `path` for writing only, where it stands: a regular file
// (or the one a link leads to) is emptied in place, so that a reader following it sees
// every line; a device or FIFO is written as it is (open_for_writing). `role` names it
// in errors ("log file" gives "log file `path`: ...").
Result<FdSink> create_file(const std::string& path, std::string_view role = {});

// Whether the file at `path` is the one open at `fd` (false when there is none).
bool is_file_at(int fd, const std::string& path) noexcept;

// Standard output of the process as a sink.
Sink& standard_output();

// Collects everything in memory; tests read `text`. With `fail_after` set, a write that
// would take the total past that many bytes writes what fits and then fails with
// `error`, like a full disk.
class StringSink final : public Sink {
public:
    IoStatus write(std::string_view bytes) override;
    IoStatus flush() override;

    std::string text;
    std::size_t flushes = 0;
    std::optional<std::size_t> fail_after;
    OutputError error = OutputError::from_errno(28);
};

}  // namespace brimlet::harness
