#pragma once

// The record a check declaration leaves in the program: constants only, built while
// compiling, from which the harness makes the check's descriptor when it starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <brimlet/check.hpp>

namespace brimlet::detail {

// What the options of a declaration set; only declarations with options have one.
struct DeclaredOptions {
    bool ignore = false;
    CheckKind kind = CheckKind::Unit;
    std::optional<std::string_view> ignore_message;
    ShouldPanic should_panic;
};

// The checks of a table or of a typed check: one function per row or type, and the
// label that names each in "name::label".
struct GeneratedChecks {
    std::size_t count = 0;
    const CheckFn* functions = nullptr;
    std::string (*label)(std::size_t index) = nullptr;
    const char* what = "";  // "a row" or "a type", for the message about a bad label
};

enum class DeclarationShape : std::uint8_t { Check, Bench, Generated };

// One per declaration. Texts point to constants: the name as the program shows it (the
// namespace path included), the file, the options' texts.
struct alignas(8) Declaration {
    const char* name = nullptr;
    const char* file = nullptr;
    std::uint32_t line = 0;
    std::uint32_t column = 0;       // of the name as written
    std::uint16_t name_size = 0;
    std::uint16_t written_size = 0;  // of the name as written
    std::uint16_t file_size = 0;
    DeclarationShape shape = DeclarationShape::Check;
    union Function {
        CheckFn check;
        BenchFn bench;
        const GeneratedChecks* generated;
    } function{nullptr};
    const DeclaredOptions* options = nullptr;

    constexpr std::string_view name_text() const noexcept { return {name, name_size}; }
    constexpr std::string_view file_text() const noexcept { return {file, file_size}; }
};

}  // namespace brimlet::detail
