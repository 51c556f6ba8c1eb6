#pragma once

// Declaring the checks of a check program where they are written:
//
//   BRIMLET_CHECK(parses_an_empty_list) { assert_equal(parse("").size(), std::size_t{0}); }
//   BRIMLET_CHECK(rejects_a_negative_size, brimlet::should_panic("negative size")) { parse("-1"); }
//   BRIMLET_CHECK(talks_to_the_network, brimlet::ignore("needs a network")) { ... }
//   BRIMLET_BENCH(parse_speed) { bencher.iter([] { return parse("1,2,3"); }); }
//
//   int main() { brimlet::run_registered_checks(); }
//
// Options: `should_panic` (the check must end in a fatal stop), `should_panic("text")`
// (one whose message contains the text), `ignore`, `ignore("reason")` and
// `kind(CheckKind)`; they combine, and a later option of the same sort wins. Without
// `kind` a check is a `CheckKind::Unit` check.
//
// The descriptor records the name, the file without its extension and the line of the
// declaration. A macro cannot see its own column, so the columns assume the declaration
// starts its line and the name follows the parenthesis directly: the name then begins in
// column 15, just after "BRIMLET_CHECK(" or "BRIMLET_BENCH(", and `end_col` is the column
// after its last character. Keep a declaration's parentheses on one line, too: for one
// spread over several lines GCC gives the first line and clang the last.
//
// The check function is an ordinary `void name()` (a benchmark `void name(Bencher&)`) of
// the enclosing namespace: declaring the same name twice there fails to compile or to
// link rather than registering two checks under one name.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <brimlet/source_location.hpp>
#include <brimlet/bench.hpp>
#include <brimlet/check.hpp>

namespace brimlet {

namespace detail {

// The option texts end up in descriptors that live as long as the program, so they must
// be static texts: the call operators take constant expressions only.
struct ShouldPanicOption {
    ShouldPanic value;

    consteval ShouldPanicOption operator()(std::string_view expected) const {
        return {ShouldPanic::with_message(expected)};
    }
    constexpr void apply(CheckDescriptor& descriptor) const noexcept { descriptor.should_panic = value; }
};

struct IgnoreOption {
    std::optional<std::string_view> reason;

    consteval IgnoreOption operator()(std::string_view why) const { return {why}; }
    constexpr void apply(CheckDescriptor& descriptor) const noexcept {
        descriptor.ignore = true;
        descriptor.ignore_message = reason;
    }
};

struct KindOption {
    CheckKind value;

    constexpr void apply(CheckDescriptor& descriptor) const noexcept { descriptor.kind = value; }
};

template <class T>
concept CheckOption = requires(const T& option, CheckDescriptor& descriptor) { option.apply(descriptor); };

// Where the name of a declaration at the start of its line begins (columns count from 1).
inline constexpr std::uint64_t declared_name_column = std::string_view("BRIMLET_CHECK(").size() + 1;
static_assert(std::string_view("BRIMLET_CHECK(").size() == std::string_view("BRIMLET_BENCH(").size());

template <CheckOption... Options>
CheckDescriptor declared_check(std::string_view name, std::string_view file, std::uint64_t line,
                               CheckFunction function, const Options&... options) {
    CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = display_path(file);
    descriptor.start_line = line;
    descriptor.start_col = declared_name_column;
    descriptor.end_line = line;
    descriptor.end_col = declared_name_column + name.size();
    descriptor.kind = CheckKind::Unit;
    descriptor.function = function;
    (options.apply(descriptor), ...);
    return descriptor;
}

void register_check(const CheckDescriptor& descriptor);

// One per declaration; its construction, in a static initialiser, registers the check.
struct CheckRegistration {
    explicit CheckRegistration(const CheckDescriptor& descriptor) { register_check(descriptor); }
};

}  // namespace detail

// `should_panic` alone, or `should_panic("expected text")`.
inline constexpr detail::ShouldPanicOption should_panic{ShouldPanic::yes()};
// `ignore` alone, or `ignore("reason")`.
inline constexpr detail::IgnoreOption ignore{};
constexpr detail::KindOption kind(CheckKind value) noexcept { return {value}; }

// Every check declared with the macros, sorted by name byte by byte (then by file and
// line, so that equal names from different namespaces keep one order).
std::vector<CheckDescriptor> registered_checks();

// The whole main of a check program.
inline void run_registered_checks() {
    const std::vector<CheckDescriptor> checks = registered_checks();
    run_static_checks(checks);
}

}  // namespace brimlet

#define BRIMLET_DETAIL_DECLARE(name, adapter, ...)                                                          \
    static const ::brimlet::detail::CheckRegistration brimlet_check_registration_##name {                   \
        ::brimlet::detail::declared_check(#name, __FILE__, __LINE__, adapter __VA_OPT__(, ) __VA_ARGS__)    \
    }

#define BRIMLET_CHECK(name, ...)                                                    \
    void name();                                                                    \
    BRIMLET_DETAIL_DECLARE(name, ::brimlet::check_fn<name> __VA_OPT__(, ) __VA_ARGS__); \
    void name()

#define BRIMLET_BENCH(name, ...)                                                    \
    void name(::brimlet::Bencher& bencher);                                         \
    BRIMLET_DETAIL_DECLARE(name, ::brimlet::bench_fn<name> __VA_OPT__(, ) __VA_ARGS__); \
    void name([[maybe_unused]] ::brimlet::Bencher& bencher)
