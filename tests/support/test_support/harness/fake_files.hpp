#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "term/description_files.hpp"

namespace brimlet::harness::testing {

// Paths in memory: a file exists when it is given, with its content; a directory when it
// is listed, or without a list when it holds one of the files (a search test lists them,
// to show that a directory missing on the disk is skipped). A file whose content is
// `unreadable` exists but cannot be read. `last_limit` is the limit of the latest read.
class FakeFiles final : public DescriptionFiles {
public:
    explicit FakeFiles(std::map<std::string, std::string> files,
                       std::optional<std::set<std::string>> directories = std::nullopt)
        : files_(std::move(files)), directories_(std::move(directories)) {}

    bool exists(const std::string& path) const override {
        if (files_.contains(path)) return true;
        if (directories_) return directories_->contains(path);
        return std::any_of(files_.begin(), files_.end(),
                           [&](const auto& file) { return file.first.starts_with(path + "/"); });
    }

    TextResult<std::string> read(const std::string& path, std::size_t limit) const override {
        last_limit = limit;
        const auto found = files_.find(path);
        if (found == files_.end()) return TextError{"No such file or directory"};
        if (found->second == unreadable) return TextError{"Permission denied"};
        return found->second.substr(0, limit);
    }

    static constexpr const char* unreadable = "<unreadable>";
    mutable std::size_t last_limit = 0;

private:
    std::map<std::string, std::string> files_;
    std::optional<std::set<std::string>> directories_;
};

}  // namespace brimlet::harness::testing
