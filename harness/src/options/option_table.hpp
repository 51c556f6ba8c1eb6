#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimlet::harness {

enum class ValueKind { None, Required };
enum class Occurrence { Once, Many };

// One option the command line accepts. A description of several lines keeps twelve
// leading spaces on each line after the first; the help layout discards them.
struct OptionDefinition {
    std::string short_name;  // one character, or empty
    std::string long_name;   // two or more characters, or empty
    std::string hint;        // the value's placeholder in the help
    std::string description;
    ValueKind value = ValueKind::None;
    Occurrence occurs = Occurrence::Once;

    // The name messages about the option as a whole use: the long name when there is one.
    const std::string& primary_name() const noexcept { return long_name.empty() ? short_name : long_name; }
};

// An ordered list of option definitions. Building one with a short name of more than one
// character, a long name of exactly one, or neither name is a programming error and a
// fatal stop: a one-character long name could never be reached, since "--x" means "-x".
class OptionTable {
public:
    explicit OptionTable(std::vector<OptionDefinition> entries);

    std::span<const OptionDefinition> entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    const OptionDefinition& operator[](std::size_t index) const { return entries_[index]; }

    bool has_short_names() const noexcept;
    std::optional<std::size_t> find_short(std::string_view name) const noexcept;
    std::optional<std::size_t> find_long(std::string_view name) const noexcept;

private:
    std::vector<OptionDefinition> entries_;
};

// The rows of the harness's tables, in table order; the hidden "nocapture" comes last and
// only accepted_options() has it.
enum class OptionId : std::size_t {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeShouldPanic,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Color,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    Nocapture,
};

// The options the help text lists.
const OptionTable& option_table();

// The options the command line accepts: option_table() plus the hidden deprecated
// "--nocapture", kept working for old scripts without being advertised.
const OptionTable& accepted_options();

}  // namespace brimlet::harness
