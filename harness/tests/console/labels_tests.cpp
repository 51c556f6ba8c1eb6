/*
 * Checks the label helpers with tables of cases: padding of names, the mode text between a check's
 * name and its dots, the choice of colour, and the width for benchmark names. Labels go through a
 * ConsoleOutput that has no terminal, so their text lands in a StringSink and is compared whole. A
 * write returns an optional error, so a status without a value means success.
 */
#include "console/labels.hpp"

#include <vector>

#include "console_test_support.hpp"

namespace brimlet::harness {
namespace {

using testing::check_named;
using testing::selected;

// The signature matters here, not the result: the width test tells a plain check from a benchmark
// by which of these two functions its descriptor holds.
CheckResult plain_check() { return CheckResult::success(); }
CheckResult bench_check(Bencher&) { return CheckResult::success(); }

CheckDescriptor bench_named(std::string_view name) {
    CheckDescriptor d = check_named(name);
    d.function = &bench_check;
    return d;
}

CheckDescriptor plain_named(std::string_view name) {
    CheckDescriptor d = check_named(name);
    d.function = &plain_check;
    return d;
}

// The width is a minimum and never cuts a name. At width 8, "sort" gets four spaces, while the ten
// bytes of "sort_large" and the eight of "exactly8" come back unchanged. Without PadRight the
// width has no effect.
TEST(FilledName, OnlyNamesFilledOnTheRightAreFilled) {
    struct Case {
        std::string_view name;
        NameFill fill;
        std::size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"sort", NameFill::PadRight, 8, "sort    "},
        {"sort_large", NameFill::PadRight, 8, "sort_large"},
        {"exactly8", NameFill::PadRight, 8, "exactly8"},
        {"sort", NameFill::None, 8, "sort"},
        // Lengths are bytes: "é" takes two of the five.
        {"\xC3\xA9t\xC3\xA9", NameFill::PadRight, 6, "\xC3\xA9t\xC3\xA9 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filled_name(selected(check_named(c.name), c.fill), c.width), c.expected);
    }
}

// One mode at most is named, in the order should panic, compile fail, compile, and an ignored
// check names none. The last three cases set several flags at once to pin that order. The text of
// an expected panic stays out of the label.
TEST(CheckLabel, NamesTheModeOfTheCheck) {
    struct Case {
        const char* what;
        bool ignore;
        ShouldPanic should_panic;
        bool compile_fail;
        bool compile_only;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", false, ShouldPanic::no(), false, false, "test check ... "},
        {"should panic", false, ShouldPanic::yes(), false, false, "test check - should panic ... "},
        {"should panic with text", false, ShouldPanic::with_message("boom"), false, false,
         "test check - should panic ... "},
        {"compile fail", false, ShouldPanic::no(), true, false, "test check - compile fail ... "},
        {"compile", false, ShouldPanic::no(), false, true, "test check - compile ... "},
        {"should panic before compile fail", false, ShouldPanic::yes(), true, true, "test check - should panic ... "},
        {"compile fail before compile", false, ShouldPanic::no(), true, true, "test check - compile fail ... "},
        {"ignored has no mode", true, ShouldPanic::yes(), true, true, "test check ... "},
    };
    std::string scratch;  // shared by the cases, as a formatter shares it by its labels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckDescriptor d = check_named("check");
        d.ignore = c.ignore;
        d.should_panic = c.should_panic;
        d.expects_compile_failure = c.compile_fail;
        d.compile_only = c.compile_only;
        StringSink out;
        ConsoleOutput console(out, nullptr, true);
        EXPECT_FALSE(write_check_label(console, selected(d), 0, scratch).has_value());
        EXPECT_EQ(out.text, c.expected);
    }
}

TEST(CheckLabel, FillsABenchmarkNameBeforeTheDots) {
    StringSink out;
    ConsoleOutput console(out, nullptr, false);
    // The buffer starts with text longer than the new label, so any part of it that survived would
    // show up in the comparison.
    std::string scratch = "a longer label left by the one before";
    EXPECT_FALSE(
        write_check_label(console, selected(check_named("sort"), NameFill::PadRight), 10, scratch).has_value());
    // "sort" is filled from 4 to 10 bytes, and the space before the dots comes on top, which makes
    // seven spaces in a row.
    EXPECT_EQ(out.text, "test sort       ... ");
}

// Always and Never win over both flags. Auto needs a terminal and also output capture left on, so
// no_capture turns colour off even on a terminal.
TEST(UseColor, AutoColoursOnlyACapturedTerminal) {
    struct Case {
        ColorChoice choice;
        bool no_capture;
        bool is_terminal;
        bool expected;
    };
    const Case cases[] = {
        {ColorChoice::Always, true, false, true},  {ColorChoice::Never, false, true, false},
        {ColorChoice::Auto, false, true, true},    {ColorChoice::Auto, true, true, false},
        {ColorChoice::Auto, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(use_color_for(c.choice, c.no_capture, c.is_terminal), c.expected)
            << static_cast<int>(c.choice) << " no_capture=" << c.no_capture << " terminal=" << c.is_terminal;
    }
}

// The key is the name length for a benchmark and 0 for a plain check, but the result is the name
// length of whichever check wins. With "sort" registered, a plain name of 18 bytes loses with key
// 0 and the width is 4.
TEST(NameWidth, IsTheLongestBenchmarkNameWithTheLastOfEqualKeysWinning) {
    struct Case {
        const char* what;
        std::vector<CheckDescriptor> registry;
        std::size_t expected;
    };
    const Case cases[] = {
        {"empty registry", {}, 0},
        {"benchmark beats longer plain checks", {bench_named("sort"), plain_named("a_much_longer_name")}, 4},
        {"longest benchmark", {bench_named("sort_large"), bench_named("sort"), plain_named("x")}, 10},
        // Every plain check has the key 0: the last one is taken.
        {"plain checks only, last long", {plain_named("a"), plain_named("abc")}, 3},
        {"plain checks only, last short", {plain_named("abc"), plain_named("a")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(name_width_of(c.registry), c.expected);
    }
}

}  // namespace
}  // namespace brimlet::harness
