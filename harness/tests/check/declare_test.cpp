/*
 * Tests what the declaration macros register: names, source positions, options and callable
 * functions. The declarations at the top are the test data, joined by some from
 * declared_elsewhere.cpp; the tests fetch the descriptors from the registry, find them by scoped
 * name, and compare their fields or call their functions. Bodies that are run leave their traces
 * in globals. Line and column are among the expected values, so the layout of the declarations is
 * part of the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <brimlet/declare.hpp>
#include "check/registry.hpp"
#include "test_support/stops.hpp"

namespace generated {
// The functions of the generated checks add to this counter, which shows which row or type a
// function belongs to.
extern int ran;
}  // namespace generated

namespace declared {

bool plain_ran = false;
brimlet::Bencher* bench_saw = nullptr;

// Declared out of name order, one per line from first_line on.
constexpr std::uint64_t first_line = __LINE__ + 1;
// The expected line of each check is first_line plus its offset in the DescriptorFields table, so
// a line inserted here shifts every declaration after it. Each must also stay on one line, because
// the end line is expected to equal the start line.
BRIMLET_CHECK(zeta_plain) { plain_ran = true; }
// The body really stops, because a later test calls it and looks for these words.
BRIMLET_CHECK(alpha_should_panic, brimlet::should_panic) { brimlet::fatal_stop("any words"); }
BRIMLET_CHECK(beta_should_panic_with_text, brimlet::should_panic("expected text")) {}
BRIMLET_CHECK(gamma_ignored, brimlet::ignore) {}
BRIMLET_CHECK(delta_ignored_with_reason, brimlet::ignore("needs a network")) {}
BRIMLET_CHECK(epsilon_integration, brimlet::kind(brimlet::CheckKind::Integration)) {}
BRIMLET_CHECK(eta_combined, brimlet::ignore("slow"), brimlet::should_panic("boom"), brimlet::kind(brimlet::CheckKind::Doc)) {}
// The macro supplies the parameter `bencher`, which the body uses without declaring it.
BRIMLET_BENCH(theta_bench) { bench_saw = &bencher; }
BRIMLET_BENCH(iota_ignored_bench, brimlet::ignore) {}
// This name and the next one pin down the sort order: a capital comes before small letters, and
// the digit in alpha1 comes before the underscore in alpha_should_panic.
BRIMLET_CHECK(Zulu_upper_case) {}
BRIMLET_CHECK(alpha1) {}

}  // namespace declared

namespace brimlet {
namespace {

using test_support::SilentStops;
using test_support::stop_of;

constexpr std::string_view this_path = "harness/tests/check/declare_test.cpp";

// Filters by source path, so the number of checks left can be compared exactly with the rows of
// the table.
std::vector<CheckDescriptor> from_this_file() {
    std::vector<CheckDescriptor> checks = registered_checks();
    std::erase_if(checks, [](const CheckDescriptor& c) { return c.source_path != this_path; });
    return checks;
}

// Every check of these tests is declared in the namespace `declared`, which names it.
const CheckDescriptor* find(const std::vector<CheckDescriptor>& checks, std::string_view name) {
    // The result points into `checks`, so callers keep that vector in a variable for as long as
    // they use the pointer. A name that is not there gives null.
    const std::string scoped = "declared::" + std::string(name);
    const auto it = std::find_if(checks.begin(), checks.end(), [&](const CheckDescriptor& c) { return c.name == scoped; });
    return it == checks.end() ? nullptr : &*it;
}

// Byte order: digits, then capitals, then "_", then small letters.
TEST(RegisteredChecks, SortedByNameByteByByte) {
    std::vector<std::string_view> names;
    for (const CheckDescriptor& c : registered_checks()) {
        // Other namespaces are left out, so the list below changes only when a check in `declared`
        // is added or renamed. It includes one check that is declared in another file.
        if (c.name.starts_with("declared::")) names.push_back(c.name);
    }
    const std::vector<std::string_view> expected = {
        "declared::Zulu_upper_case",    "declared::alpha1",        "declared::alpha_should_panic",
        "declared::beta_should_panic_with_text", "declared::delta_ignored_with_reason",
        "declared::epsilon_integration", "declared::eta_combined", "declared::gamma_ignored",
        "declared::iota_ignored_bench", "declared::mu_from_another_file", "declared::theta_bench",
        "declared::zeta_plain",
    };
    EXPECT_EQ(names, expected);
}

TEST(RegisteredChecks, DescriptorFields) {
    // The rows follow the order of declaration, not of names, and line_offset counts from
    // first_line: zeta_plain has 0 and alpha1 has 10.
    const struct {
        std::string_view name;
        std::uint64_t line_offset;
        bool ignore;
        std::optional<std::string_view> ignore_message;
        ShouldPanic should_panic;
        CheckKind kind;
        bool bench;
    } cases[] = {
        {"zeta_plain", 0, false, std::nullopt, ShouldPanic::no(), CheckKind::Unit, false},
        {"alpha_should_panic", 1, false, std::nullopt, ShouldPanic::yes(), CheckKind::Unit, false},
        {"beta_should_panic_with_text", 2, false, std::nullopt, ShouldPanic::with_message("expected text"),
         CheckKind::Unit, false},
        {"gamma_ignored", 3, true, std::nullopt, ShouldPanic::no(), CheckKind::Unit, false},
        {"delta_ignored_with_reason", 4, true, "needs a network", ShouldPanic::no(), CheckKind::Unit, false},
        {"epsilon_integration", 5, false, std::nullopt, ShouldPanic::no(), CheckKind::Integration, false},
        {"eta_combined", 6, true, "slow", ShouldPanic::with_message("boom"), CheckKind::Doc, false},
        {"theta_bench", 7, false, std::nullopt, ShouldPanic::no(), CheckKind::Unit, true},
        {"iota_ignored_bench", 8, true, std::nullopt, ShouldPanic::no(), CheckKind::Unit, true},
        {"Zulu_upper_case", 9, false, std::nullopt, ShouldPanic::no(), CheckKind::Unit, false},
        {"alpha1", 10, false, std::nullopt, ShouldPanic::no(), CheckKind::Unit, false},
    };
    const std::vector<CheckDescriptor> checks = from_this_file();
    // Catches a declaration that has no row, which the loop over the rows would not notice.
    EXPECT_EQ(checks.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const CheckDescriptor* d = find(checks, c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->start_line, declared::first_line + c.line_offset);
        EXPECT_EQ(d->end_line, d->start_line);
        // Just after "BRIMLET_CHECK(" at the start of the line, and just after the name.
        EXPECT_EQ(d->start_col, 15U);
        // The columns span the bare name without its namespace: zeta_plain has 10 characters and
        // runs from 15 to 25. The names of the two macros are equally long, so benches start in
        // the same column.
        EXPECT_EQ(d->end_col, 15U + c.name.size());
        EXPECT_EQ(d->ignore, c.ignore);
        EXPECT_EQ(d->ignore_message, c.ignore_message);
        EXPECT_TRUE(d->should_panic == c.should_panic);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_FALSE(d->expects_compile_failure);
        EXPECT_FALSE(d->compile_only);
        // The alternative held by the variant is what sets a bench apart from a check.
        EXPECT_EQ(std::holds_alternative<BenchFn>(d->function), c.bench);
    }
}

TEST(RegisteredChecks, ChecksFromAnotherFileKeepTheirOwnPath) {
    const std::vector<CheckDescriptor> checks = registered_checks();
    const CheckDescriptor* d = find(checks, "mu_from_another_file");
    ASSERT_NE(d, nullptr);
    // The path must be that of the file with the declaration, not that of the file reading the
    // registry.
    EXPECT_EQ(d->source_path, "harness/tests/check/declared_elsewhere.cpp");
    EXPECT_EQ(d->kind, CheckKind::Integration);
}

// A table gives a check per row and a typed check one per type, each named by its label,
// sorted among the others, with the declaration's place and options and its own function;
// a label that needs quoting is a problem of the declarations.
TEST(RegisteredChecks, TablesAndTypesGiveOneCheckEach) {
    std::vector<const CheckDescriptor*> made;
    for (const CheckDescriptor& c : harness::declared_checks().checks) {
        if (c.name.starts_with("generated::")) made.push_back(&c);
    }
    // The arrays below have four entries each and are indexed by position in `made`, so any other
    // count ends the test here.
    ASSERT_EQ(made.size(), 4U);
    const std::string_view names[] = {"generated::rows_of::one", "generated::rows_of::two words",
                                      "generated::sized::char", "generated::sized::long"};
    // The expected change to `ran` per call: 1 and 2 for the two rows, then ten times the size of
    // the type. That is 10 for char, and 80 for long where it has 8 bytes or 40 where it has 4.
    const int adds[] = {1, 2, 10 * int{sizeof(char)}, 10 * int{sizeof(long)}};
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]));
        EXPECT_EQ(made[i]->name, names[i]);
        EXPECT_EQ(made[i]->source_path, "harness/tests/check/declared_elsewhere.cpp");
        // Just after "BRIMLET_CHECK_TABLE(" or "BRIMLET_CHECK_TYPED(" at the start of the line.
        EXPECT_EQ(made[i]->start_col, 21U);
        // The span covers the declared name without the label: "rows_of" has 7 characters and
        // "sized" has 5.
        EXPECT_EQ(made[i]->end_col - made[i]->start_col, i < 2 ? 7U : 5U);
        // The two table rows come first and are marked ignored. Their functions are still called
        // below, since a direct call does not consult that mark.
        EXPECT_EQ(made[i]->ignore, i < 2);
        EXPECT_EQ(made[i]->kind, CheckKind::Unit);
        // Cleared before each call so that the value checked afterwards comes from this function
        // alone.
        generated::ran = 0;
        ASSERT_TRUE(std::holds_alternative<CheckFn>(made[i]->function));
        EXPECT_TRUE(std::get<CheckFn>(made[i]->function)().ok());
        EXPECT_EQ(generated::ran, adds[i]);
    }
    EXPECT_EQ(made[0]->ignore_message, "generated");
    // Ties the test to the layout of declared_elsewhere.cpp, where the table has to start four
    // lines above the typed check.
    EXPECT_EQ(made[0]->start_line + 4, made[2]->start_line);

    // The label with a space is reported here, yet its check was still made and is the second
    // entry above.
    const std::vector<std::string> expected = {
        "the label `two words` of a row of `generated::rows_of` is empty or holds characters other than letters, "
        "digits, `_`, `-` and `.`"};
    EXPECT_EQ(harness::declared_checks().label_problems, expected);
}

class RegisteredFunctions : public SilentStops {};

TEST_F(RegisteredFunctions, TheSlotsRunTheDeclaredBodies) {
    const std::vector<CheckDescriptor> checks = from_this_file();

    // Cleared first, so that a true value afterwards can only come from the call below.
    declared::plain_ran = false;
    const CheckDescriptor* plain = find(checks, "zeta_plain");
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(std::holds_alternative<CheckFn>(plain->function));
    EXPECT_TRUE(std::get<CheckFn>(plain->function)().ok());
    EXPECT_TRUE(declared::plain_ran);

    const CheckDescriptor* panicking = find(checks, "alpha_should_panic");
    ASSERT_NE(panicking, nullptr);
    ASSERT_TRUE(std::holds_alternative<CheckFn>(panicking->function));
    // Called directly, the function lets the stop out even though the check is declared
    // should_panic, so stop_of has to catch it.
    const auto stop = stop_of(std::get<CheckFn>(panicking->function));
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message(), "any words");

    const CheckDescriptor* bench = find(checks, "theta_bench");
    ASSERT_NE(bench, nullptr);
    ASSERT_TRUE(std::holds_alternative<BenchFn>(bench->function));
    Bencher bencher;
    EXPECT_TRUE(std::get<BenchFn>(bench->function)(bencher).ok());
    // The address shows that the body received this bencher itself.
    EXPECT_EQ(declared::bench_saw, &bencher);
}

}  // namespace
}  // namespace brimlet
