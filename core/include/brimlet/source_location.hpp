#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if !defined(__clang__)
#include <source_location>
#endif

namespace brimlet {

// Where a statement stands in the source: the file as the compiler was given it
// (repository-relative, see the build's file prefix map), its line, and the column,
// counted from 1, of the first character of the call that reports it.
struct SourceLocation {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    // The location of the call to the function whose default argument this is.
    // `callee_length` is the length of that function's name as written at the call:
    // GCC places a call at its opening parenthesis and clang at the callee's first
    // character, and subtracting the name gives both the same column.
#if defined(__clang__)
    static constexpr SourceLocation current(std::size_t /*callee_length*/ = 0,
                                            const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE(),
                                            unsigned column = __builtin_COLUMN()) noexcept {
        return {file, line, column};
    }
#else
    static constexpr SourceLocation current(
        std::size_t callee_length = 0,
        std::source_location here = std::source_location::current()) noexcept {
        const auto column = here.column() > callee_length ? here.column() - callee_length : here.column();
        return {here.file_name(), here.line(), static_cast<std::uint32_t>(column)};
    }
#endif

    // The location of a macro's invocation, for a macro that calls this directly in its
    // expansion. GCC gives the invocation's first character; clang gives its closing
    // parenthesis, from which `invocation_length`, the length of the invocation as
    // written ("NAME(" and the arguments' text, as `#` turns them into a string), leads
    // back to the first character. Extra blanks inside the arguments shift clang's
    // column by as many characters.
#if defined(__clang__)
    static constexpr SourceLocation of_macro(std::size_t invocation_length, const char* file = __builtin_FILE(),
                                             unsigned line = __builtin_LINE(),
                                             unsigned column = __builtin_COLUMN()) noexcept {
        return {file, line, column > invocation_length ? static_cast<std::uint32_t>(column - invocation_length) : column};
    }
#else
    static constexpr SourceLocation of_macro(
        std::size_t /*invocation_length*/, std::source_location here = std::source_location::current()) noexcept {
        return {here.file_name(), here.line(), here.column()};
    }
#endif

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

}  // namespace brimlet
