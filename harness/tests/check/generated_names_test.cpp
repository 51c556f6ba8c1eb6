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
        {"const char *brimlet_scope_of_x()", "x"},
        {"const char* parser::brimlet_scope_of_x()", "parser::x"},
        {"const char *parser::brimlet_scope_of_x()", "parser::x"},
        {"const char* a::b::brimlet_scope_of_x()", "a::b::x"},
        {"const char* {anonymous}::brimlet_scope_of_x()", "x"},
        {"const char *(anonymous namespace)::brimlet_scope_of_x()", "x"},
        {"const char* a::{anonymous}::b::brimlet_scope_of_x()", "a::b::x"},
        {"const char *a::(anonymous namespace)::b::brimlet_scope_of_x()", "a::b::x"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::scoped_name(c.pretty, "x"), c.expected) << c.pretty;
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
    EXPECT_EQ(detail::generated_name("reads", "zero-1.5_x", "a row"), "reads::zero-1.5_x");
    const std::size_t before = harness::declaration_problems({}).size();
    EXPECT_EQ(detail::generated_name("reads", "two words", "a row"), "reads::two words");
    EXPECT_EQ(detail::generated_name("reads", "", "a row"), "reads::");
    std::vector<std::string> problems = harness::declaration_problems({});
    ASSERT_EQ(problems.size(), before + 2);
    EXPECT_EQ(problems[before],
              "the label `two words` of a row of `reads` is empty or holds characters other than letters, digits, "
              "`_`, `-` and `.`");

    CheckDescriptor a, b, c;
    a.name = b.name = c.name = "same";
    a.source_path = "a.cpp";
    b.source_path = "b.cpp";
    c.source_path = "c.cpp";
    a.start_line = 1;
    b.start_line = 2;
    c.start_line = 3;
    problems = harness::declaration_problems({a, b, c});
    ASSERT_EQ(problems.size(), before + 3);
    EXPECT_EQ(problems.back(), "more than one check is named `same` (a.cpp:1 and b.cpp:2)");
}

}  // namespace
}  // namespace brimlet
