#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <brimlet/declare.hpp>
#include "check/registry.hpp"

namespace brimlet {
namespace {

// The namespace path as either compiler spells it in a function's pretty name.
TEST(ScopedName, TakesThePathFromThePrettyName) {
    const struct {
        std::string_view pretty;
        std::string_view expected;
    } cases[] = {
        {"const char* brimlet_scope_of_x()", "x"},
        {"constexpr const char* brimlet_scope_of_x()", "x"},
        {"constexpr const char* charset::brimlet_scope_of_x()", "charset::x"},
        {"const char *brimlet_scope_of_x()", "x"},
        {"const char* parser::brimlet_scope_of_x()", "parser::x"},
        {"const char *parser::brimlet_scope_of_x()", "parser::x"},
        {"const char* a::b::brimlet_scope_of_x()", "a::b::x"},
        {"const char* {anonymous}::brimlet_scope_of_x()", "x"},
        {"const char *(anonymous namespace)::brimlet_scope_of_x()", "x"},
        {"const char* a::{anonymous}::b::brimlet_scope_of_x()", "a::b::x"},
        {"const char *a::(anonymous namespace)::b::brimlet_scope_of_x()", "a::b::x"},
    };
    for (const auto& c : cases) {
        std::string name(detail::scoped_name(c.pretty, "x"), '?');
        detail::scoped_name(c.pretty, "x", name.data());
        EXPECT_EQ(name, c.expected) << c.pretty;
    }
}

// The name is made while compiling, from this compiler's own pretty names.
namespace outer::inner {
namespace {
constexpr const char* brimlet_scope_of_here() { return __PRETTY_FUNCTION__; }
}  // namespace
}  // namespace outer::inner

TEST(ScopedName, IsAConstantOfTheDeclaration) {
    constexpr auto name =
        detail::scoped_name_text<detail::scoped_name(outer::inner::brimlet_scope_of_here(), "here")>(
            outer::inner::brimlet_scope_of_here(), "here");
    static_assert(name.view() == "brimlet::outer::inner::here");
    EXPECT_EQ(name.view(), "brimlet::outer::inner::here");
}

// What a shell or a filter cannot take becomes "_", "::" becomes ".", and the compilers'
// spellings of the same type give the same label.
TEST(TypeLabel, NamesEveryTypeForTheCommandLine) {
    const struct {
        std::string label;
        std::string_view expected;
    } cases[] = {
        {detail::type_label<int>(), "int"},
        {detail::type_label<unsigned long>(), "unsigned_long"},
        {detail::type_label<long double>(), "long_double"},
        {detail::type_label<std::string>(), "std.string"},
        {detail::type_label("std::vector<int>"), "std.vector_int"},
        {detail::type_label("std::pair<int, double>"), "std.pair_int_double"},
        {detail::type_label("const char*"), "const_char_ptr"},
        {detail::type_label("{anonymous}::Point"), "Point"},
        {detail::type_label("(anonymous namespace)::Point"), "Point"},
        {detail::type_label("std::__cxx11::basic_string<char>"), "std.basic_string_char"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.label, c.expected);
}

// A label that needs quoting on a shell command line is a problem the entry reports;
// so is a name that two checks share.
TEST(DeclarationProblems, BadLabelsAndSharedNames) {
    EXPECT_EQ(harness::label_problem("reads", "zero-1.5_x", "a row"), "");
    EXPECT_EQ(harness::label_problem("reads", "two words", "a row"),
              "the label `two words` of a row of `reads` is empty or holds characters other than letters, digits, "
              "`_`, `-` and `.`");
    EXPECT_NE(harness::label_problem("reads", "", "a type"), "");

    CheckDescriptor a, b, c, d;
    a.name = b.name = c.name = "same";
    d.name = "other";
    a.source_path = "a.cpp";
    b.source_path = "b.cpp";
    c.source_path = "c.cpp";
    a.start_line = 1;
    b.start_line = 2;
    c.start_line = 3;
    const std::vector<std::string> labels = {"a label problem"};
    const std::vector<CheckDescriptor> checks = {d, a, b, c};
    const std::vector<std::string> problems = harness::declaration_problems(labels, checks);
    const std::vector<std::string> expected = {"a label problem",
                                               "more than one check is named `same` (a.cpp:1 and b.cpp:2)"};
    EXPECT_EQ(problems, expected);
}

}  // namespace
}  // namespace brimlet
