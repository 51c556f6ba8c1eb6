#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/sink.hpp"

namespace brimlet::harness::testing {

// Records every call, in order, as "write <bytes>" or "flush" into a journal: its own, or
// one it shares with the other fakes of a test so that their calls interleave as they
// happened. With `flush_error` set every flush fails with it (after being recorded).
class RecordingSink final : public Sink {
public:
    RecordingSink() : journal_(own_) {}
    explicit RecordingSink(std::vector<std::string>& journal) : journal_(journal) {}
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    IoStatus write(std::string_view bytes) override {
        journal_.push_back("write " + std::string(bytes));
        return std::nullopt;
    }
    IoStatus flush() override {
        journal_.push_back("flush");
        return flush_error;
    }

    const std::vector<std::string>& journal() const { return journal_; }

    IoStatus flush_error;

private:
    std::vector<std::string> own_;
    std::vector<std::string>& journal_;
};

}  // namespace brimlet::harness::testing
