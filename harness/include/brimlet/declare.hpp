#pragma once

// Declaring the checks of a check program where they are written:
//
//   BRIMLET_CHECK(parses_an_empty_list) { assert_equal(parse("").size(), std::size_t{0}); }
//   BRIMLET_CHECK(rejects_a_negative_size, brimlet::should_panic("negative size")) { parse("-1"); }
//   BRIMLET_CHECK(talks_to_the_network, brimlet::ignore("needs a network")) { ... }
//   BRIMLET_BENCH(parse_speed) { bencher.iter([] { return parse("1,2,3"); }); }
//
//   struct Parser_ { Parser parser{"grammar"}; };                  // a fixture
//   BRIMLET_CHECK_F(Parser_, reads_a_number) { assert_equal(parser.read("7"), 7); }
//
//   struct Case { std::string_view label; std::string_view text; int value; };
//   constexpr Case numbers[] = {{"zero", "0", 0}, {"negative", "-3", -3}};
//   BRIMLET_CHECK_TABLE(reads_numbers, numbers) { assert_equal(parse(row.text), row.value); }
//
//   using Widths = brimlet::types<std::int32_t, std::int64_t>;
//   BRIMLET_CHECK_TYPED(round_trips, Widths) { assert_equal(parse<T>("7"), T{7}); }
//
//   int main(int argc, char** argv) { return brimlet::run_registered_checks(argc, argv); }
//
// Options: `should_panic` (the check must end in a fatal stop), `should_panic("text")`
// (one whose message contains the text), `ignore`, `ignore("reason")` and
// `kind(CheckKind)`; they combine, and a later option of the same sort wins. Without
// `kind` a check is a `CheckKind::Unit` check.
//
// A check declared inside a namespace is named with the namespace's path
// (`parser::reads_a_number`); an anonymous namespace adds nothing. A fixture check gets
// a fresh fixture, made and destroyed on the check's own thread, and its body is a
// member of a class derived from the fixture, so it sees the fixture's members. A table
// (an array or std::array of rows, each with a `label` member) gives one check per row,
// `reads_numbers::zero`, whose body sees the row as `row`; a typed check gives one check
// per type of the list, named after the type (`round_trips::int`), whose body sees the
// type as `T`. Labels are letters, digits, "_", "-" and ".", so that every name works in
// a filter and on a shell command line unquoted; a program whose labels break that, or
// whose checks share a name, ends with an error before it runs anything.
//
// The descriptor records the name, the file and the place of the name in it. Keep a
// declaration's parentheses on one line: for one spread over several lines GCC gives
// the first line and clang the last.
//
// The check function is an ordinary `void name()` (a benchmark `void name(Bencher&)`) of
// the enclosing namespace: declaring the same name twice there fails to compile or to
// link rather than registering two checks under one name.

#include <array>
#include <concepts>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <brimlet/bench.hpp>
#include <brimlet/check.hpp>
#include <brimlet/detail/declaration_list.hpp>
#include <brimlet/detail/type_name.hpp>
#include <brimlet/source_location.hpp>

namespace brimlet {

// The list of types of a typed check: `using Widths = brimlet::types<int, long>;`.
template <class... Ts>
struct types {};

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

// Where a declaration stands: the file, the line, and the column of the check's name.
struct DeclaredAt {
    std::string_view file;
    std::uint64_t line = 0;
    std::uint64_t name_column = 0;
    std::uint64_t name_length = 0;
};

// `prefix_length` counts the characters of the invocation before the name.
constexpr DeclaredAt declared_at(SourceLocation macro, std::size_t prefix_length, std::size_t name_length) noexcept {
    return {macro.file, macro.line, macro.column + prefix_length, name_length};
}

// A declaration's options, as its record keeps them. Runs while compiling only.
template <CheckOption... Options>
consteval DeclaredOptions options_of(const Options&... options) {
    CheckDescriptor descriptor;
    descriptor.kind = CheckKind::Unit;
    (options.apply(descriptor), ...);
    return {descriptor.ignore, descriptor.kind, descriptor.ignore_message, descriptor.should_panic};
}

consteval std::uint16_t text_size(std::size_t size) {
    // A throw in a constant evaluation is a compile error: no name or path that long.
    if (size > 0xFFFF) throw "a check's name and file must be shorter than 65536 characters";
    return static_cast<std::uint16_t>(size);
}

consteval Declaration declaration(std::string_view name, DeclaredAt at, DeclarationShape shape,
                                  Declaration::Function function, const DeclaredOptions* options) {
    Declaration record;
    record.name = name.data();
    record.name_size = text_size(name.size());
    record.file = at.file.data();
    record.file_size = text_size(at.file.size());
    record.line = static_cast<std::uint32_t>(at.line);
    record.column = static_cast<std::uint32_t>(at.name_column);
    record.written_size = text_size(at.name_length);
    record.shape = shape;
    record.function = function;
    record.options = options;
    return record;
}

consteval Declaration declaration(std::string_view name, DeclaredAt at, CheckFn function,
                                  const DeclaredOptions* options = nullptr) {
    return declaration(name, at, DeclarationShape::Check, {.check = function}, options);
}

consteval Declaration declaration(std::string_view name, DeclaredAt at, BenchFn function,
                                  const DeclaredOptions* options = nullptr) {
    return declaration(name, at, DeclarationShape::Bench, {.bench = function}, options);
}

consteval Declaration declaration(std::string_view name, DeclaredAt at, const GeneratedChecks* generated,
                                  const DeclaredOptions* options = nullptr) {
    return declaration(name, at, DeclarationShape::Generated, {.generated = generated}, options);
}

// The name of a check declared in the namespace whose path the pretty name of a function
// declared next to it shows: `ns::inner::name`, the anonymous namespaces left out. The
// pretty name is "constexpr const char* a::{anonymous}::b::brimlet_scope_of_x()" from
// GCC and "const char *a::(anonymous namespace)::b::brimlet_scope_of_x()" from clang.
// `out`, when given, receives the name; the size is returned either way.
constexpr std::size_t scoped_name(std::string_view scope_function, std::string_view name, char* out = nullptr) {
    std::string_view path = scope_function;
    const std::size_t return_type = path.find("char");
    path.remove_prefix(return_type == std::string_view::npos ? path.size() : return_type + 4);
    while (!path.empty() && (path.front() == ' ' || path.front() == '*')) path.remove_prefix(1);
    const std::size_t own = path.rfind("brimlet_scope_of_");
    path = own == std::string_view::npos ? std::string_view{} : path.substr(0, own);

    std::size_t size = 0;
    const auto put = [&](std::string_view part) {
        if (out != nullptr) {
            for (const char c : part) out[size++] = c;
        } else {
            size += part.size();
        }
    };
    while (!path.empty()) {
        const std::size_t end = path.find("::");
        const std::string_view part = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 2);
        if (part.empty() || part == "{anonymous}" || part == "(anonymous namespace)") continue;
        put(part);
        put("::");
    }
    put(name);
    return size;
}

// A name made while compiling, kept in the program's constants.
template <std::size_t N>
struct NameText {
    char text[N + 1] = {};

    constexpr std::string_view view() const noexcept { return {text, N}; }
};

template <std::size_t N>
consteval NameText<N> scoped_name_text(std::string_view scope_function, std::string_view name) {
    NameText<N> result;
    scoped_name(scope_function, name, result.text);
    return result;
}

template <class Row>
concept LabelledRow = requires(const Row& row) { std::string_view{row.label}; };

template <class Table>
concept FixedTable = std::is_bounded_array_v<Table> || requires { std::tuple_size<Table>::value; };

template <class Table>
using row_type = std::remove_cvref_t<decltype(*std::begin(std::declval<const Table&>()))>;

template <class Table>
constexpr std::size_t table_size() noexcept {
    if constexpr (std::is_bounded_array_v<Table>) {
        return std::extent_v<Table>;
    } else {
        return std::tuple_size_v<Table>;
    }
}

template <auto& Table, auto Body, std::size_t I>
CheckResult run_row() {
    const auto& row = std::begin(Table)[I];
    if constexpr (std::is_void_v<decltype(Body(row))>) {
        Body(row);
        return CheckResult::success();
    } else {
        return to_check_result(Body(row));
    }
}

template <auto& Table, auto Body, std::size_t... I>
constexpr std::array<CheckFn, sizeof...(I)> row_functions(std::index_sequence<I...>) {
    return {&run_row<Table, Body, I>...};
}

// One check per row of a table of cases.
template <auto& Table, auto Body>
struct TableChecks {
    using TableType = std::remove_cvref_t<decltype(Table)>;
    static_assert(FixedTable<TableType>,
                  "BRIMLET_CHECK_TABLE takes an array or std::array of rows, whose size is known when compiling");
    static_assert(LabelledRow<row_type<TableType>>,
                  "each row of a BRIMLET_CHECK_TABLE table needs a `label` member, a text naming the case");

    static constexpr auto functions = row_functions<Table, Body>(std::make_index_sequence<table_size<TableType>()>{});
    static std::string label(std::size_t index) { return std::string(std::string_view{std::begin(Table)[index].label}); }
    static constexpr GeneratedChecks generated{functions.size(), functions.data(), &label, "a row"};
};

template <auto& Table, auto Body>
consteval const GeneratedChecks* table_checks() {
    return &TableChecks<Table, Body>::generated;
}

// The label of a type in a typed check's names: the usual spelling of the fundamental
// types and standard texts, otherwise the compiler's name with what a shell or a filter
// cannot take turned into "_".
std::string type_label(std::string_view compiler_name);

template <class T>
std::string type_label() {
    if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, char>) return "char";
    else if constexpr (std::is_same_v<T, signed char>) return "signed_char";
    else if constexpr (std::is_same_v<T, unsigned char>) return "unsigned_char";
    else if constexpr (std::is_same_v<T, short>) return "short";
    else if constexpr (std::is_same_v<T, unsigned short>) return "unsigned_short";
    else if constexpr (std::is_same_v<T, int>) return "int";
    else if constexpr (std::is_same_v<T, unsigned>) return "unsigned";
    else if constexpr (std::is_same_v<T, long>) return "long";
    else if constexpr (std::is_same_v<T, unsigned long>) return "unsigned_long";
    else if constexpr (std::is_same_v<T, long long>) return "long_long";
    else if constexpr (std::is_same_v<T, unsigned long long>) return "unsigned_long_long";
    else if constexpr (std::is_same_v<T, float>) return "float";
    else if constexpr (std::is_same_v<T, double>) return "double";
    else if constexpr (std::is_same_v<T, long double>) return "long_double";
    else if constexpr (std::is_same_v<T, std::string>) return "std.string";
    else if constexpr (std::is_same_v<T, std::string_view>) return "std.string_view";
    else return type_label(type_name<T>());
}

template <class Maker, class Types>
struct TypedChecks {
    static_assert(sizeof(Types*) == 0, "BRIMLET_CHECK_TYPED takes a list of types as brimlet::types<A, B, ...>");
};

// One check per type of the list.
template <class Maker, class... Ts>
struct TypedChecks<Maker, types<Ts...>> {
    using Label = std::string (*)();
    static constexpr std::array<CheckFn, sizeof...(Ts)> functions{Maker::template function<Ts>...};
    static constexpr std::array<Label, sizeof...(Ts)> labels{static_cast<Label>(&type_label<Ts>)...};
    static std::string label(std::size_t index) { return labels[index](); }
    static constexpr GeneratedChecks generated{sizeof...(Ts), functions.data(), &label, "a type"};
};

template <class Maker, class Types>
consteval const GeneratedChecks* typed_checks() {
    return &TypedChecks<Maker, Types>::generated;
}

}  // namespace detail

// `should_panic` alone, or `should_panic("expected text")`.
inline constexpr detail::ShouldPanicOption should_panic{ShouldPanic::yes()};
// `ignore` alone, or `ignore("reason")`.
inline constexpr detail::IgnoreOption ignore{};
constexpr detail::KindOption kind(CheckKind value) noexcept { return {value}; }

// Every check declared with the macros, sorted by name byte by byte (then by file and
// line, so that equal names from different namespaces keep one order).
std::vector<CheckDescriptor> registered_checks();

// The whole main of a check program: `int main() { brimlet::run_registered_checks(); }`
// reads the command line from the process and ends it with status 101 when a check
// failed; `return brimlet::run_registered_checks(argc, argv);` returns the status (0 or
// 101) instead. Both refuse to run a program whose declarations have a problem (a bad
// label, two checks of one name): "error: " and the problem on standard error, 101.
void run_registered_checks();
int run_registered_checks(int argc, char** argv);

}  // namespace brimlet

// A declaration is a record of constants (see <brimlet/detail/declaration_list.hpp>):
// the name with its namespace path, the place of the name, the function and the options,
// all made while compiling. The pretty name of a function declared next to the check
// shows the namespace's path.
#define BRIMLET_DETAIL_DECLARE(name, at, function, ...)                                                          \
    [[maybe_unused]] static constexpr const char* brimlet_scope_of_##name() { return __PRETTY_FUNCTION__; }     \
    static constexpr auto brimlet_name_of_##name =                                                               \
        ::brimlet::detail::scoped_name_text<::brimlet::detail::scoped_name(brimlet_scope_of_##name(), #name)>(   \
            brimlet_scope_of_##name(), #name);                                                                   \
    __VA_OPT__(static constexpr ::brimlet::detail::DeclaredOptions brimlet_options_of_##name =                   \
                   ::brimlet::detail::options_of(__VA_ARGS__);)                                                  \
    BRIMLET_DETAIL_DECLARATION(brimlet_declaration_##name){::brimlet::detail::declaration(                       \
        brimlet_name_of_##name.view(), at, function __VA_OPT__(, &brimlet_options_of_##name))};                  \
    BRIMLET_DETAIL_ENLIST(brimlet_declaration_##name)

// Where the name stands: the invocation's place, and the length of what precedes the
// name in it (`prefix`).
#define BRIMLET_DETAIL_AT(name, prefix, invocation_length) \
    ::brimlet::detail::declared_at(::brimlet::SourceLocation::of_macro(invocation_length), sizeof(prefix) - 1, sizeof(#name) - 1)

#define BRIMLET_CHECK(name, ...)                                                                                  \
    void name();                                                                                                  \
    BRIMLET_DETAIL_DECLARE(name,                                                                                  \
                           BRIMLET_DETAIL_AT(name, "BRIMLET_CHECK(",                                              \
                                             sizeof("BRIMLET_CHECK(" #name __VA_OPT__(", " #__VA_ARGS__)) - 1), \
                           ::brimlet::check_fn<name> __VA_OPT__(, ) __VA_ARGS__);                                 \
    void name()

#define BRIMLET_BENCH(name, ...)                                                                                  \
    void name(::brimlet::Bencher& bencher);                                                                       \
    BRIMLET_DETAIL_DECLARE(name,                                                                                  \
                           BRIMLET_DETAIL_AT(name, "BRIMLET_BENCH(",                                              \
                                             sizeof("BRIMLET_BENCH(" #name __VA_OPT__(", " #__VA_ARGS__)) - 1), \
                           ::brimlet::bench_fn<name> __VA_OPT__(, ) __VA_ARGS__);                                 \
    void name([[maybe_unused]] ::brimlet::Bencher& bencher)

// The body is a member of a class derived from the fixture; the check function makes
// one on the check's thread, so its destructor runs however the body ends.
#define BRIMLET_CHECK_F(fixture, name, ...)                                                                       \
    struct brimlet_fixture_##name : fixture {                                                                     \
        static_assert(std::is_class_v<fixture> && !std::is_final_v<fixture>,                                     \
                      "the fixture of BRIMLET_CHECK_F must be a class that can be derived from");               \
        void brimlet_body();                                                                                      \
    };                                                                                                            \
    void name() {                                                                                                 \
        brimlet_fixture_##name instance;                                                                          \
        instance.brimlet_body();                                                                                  \
    }                                                                                                             \
    BRIMLET_DETAIL_DECLARE(name,                                                                                  \
                           BRIMLET_DETAIL_AT(name, "BRIMLET_CHECK_F(" #fixture ", ",                              \
                                             sizeof("BRIMLET_CHECK_F(" #fixture ", " #name                       \
                                                    __VA_OPT__(", " #__VA_ARGS__)) - 1),                         \
                           ::brimlet::check_fn<name> __VA_OPT__(, ) __VA_ARGS__);                                 \
    void brimlet_fixture_##name::brimlet_body()

#define BRIMLET_CHECK_TABLE(name, table, ...)                                                                     \
    void name(const ::brimlet::detail::row_type<std::remove_cvref_t<decltype(table)>>& row);                     \
    BRIMLET_DETAIL_DECLARE(name,                                                                                  \
                           BRIMLET_DETAIL_AT(name, "BRIMLET_CHECK_TABLE(",                                        \
                                             sizeof("BRIMLET_CHECK_TABLE(" #name ", " #table                      \
                                                    __VA_OPT__(", " #__VA_ARGS__)) - 1),                         \
                           (::brimlet::detail::table_checks<table, name>()) __VA_OPT__(, ) __VA_ARGS__);          \
    void name([[maybe_unused]] const ::brimlet::detail::row_type<std::remove_cvref_t<decltype(table)>>& row)

#define BRIMLET_CHECK_TYPED(name, type_list, ...)                                                                 \
    template <class T>                                                                                            \
    void name();                                                                                                  \
    struct brimlet_typed_##name {                                                                                 \
        template <class T>                                                                                        \
        static constexpr ::brimlet::CheckFn function = ::brimlet::check_fn<name<T>>;                              \
    };                                                                                                            \
    BRIMLET_DETAIL_DECLARE(name,                                                                                  \
                           BRIMLET_DETAIL_AT(name, "BRIMLET_CHECK_TYPED(",                                        \
                                             sizeof("BRIMLET_CHECK_TYPED(" #name ", " #type_list                  \
                                                    __VA_OPT__(", " #__VA_ARGS__)) - 1),                         \
                           (::brimlet::detail::typed_checks<brimlet_typed_##name, type_list>())                   \
                               __VA_OPT__(, ) __VA_ARGS__);                                                       \
    template <class T>                                                                                            \
    void name()
