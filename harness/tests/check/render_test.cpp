/*
 * Pins how values become text in assertion messages, type by type. The types in `shapes` cover the
 * ways a user's type can be shown: an enum by its number, a type with a stream operator through
 * it, a type with its own Render through that, and anything else by its size alone. Containers,
 * optionals and the like render their elements by the same rules, so the forms nest.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <brimlet/render.hpp>
#include <brimlet/service/scheduling/duration.hpp>
#include <brimlet/service/sync/sync_status.hpp>

namespace shapes {

// The values differ from the positions, so the expected 7 can only be the enumerator's value, not
// its index 1.
enum class Color { Red = 2, Blue = 7 };

struct Point {
    int x, y;
};
// Found by argument-dependent lookup, so it has to stay in the namespace of Point.
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "<" << p.x << "," << p.y << ">"; }

// Has neither a stream operator nor a Render. Its three 4-byte members give the 12 in `{12-byte
// object}`.
struct Opaque {
    std::uint32_t a, b, c;
};

struct Money {
    long cents;
};

}  // namespace shapes

// Has to come before the first use that renders a Money, since a template cannot be specialised
// after it was instantiated for that type.
template <>
struct brimlet::Render<shapes::Money> {
    static std::string render(const shapes::Money& m) { return std::to_string(m.cents) + " cents"; }
};

namespace brimlet {
namespace {

TEST(Render, EachBuiltInCase) {
    // Typed nulls, because a bare nullptr has a type of its own and gets its own row; a null text
    // must not be read as a string.
    const char* const null_text = nullptr;
    const int* const null_pointer = nullptr;
    // Longer than a range is shown: elements 0 to 31 are printed, and the remaining 40 - 32 = 8
    // are only counted.
    std::vector<int> forty(40);
    for (std::size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<int>(i);
    // Some rows guard a choice by type. An int8_t shows as a number while a char is quoted, and
    // 0.1f is shown as a float: widened to double it would read 0.10000000149011612.
    const struct {
        std::string shown;
        std::string expected;
    } cases[] = {
        {render(true), "true"},
        {render('a'), "'a'"},
        {render('\n'), "'\\n'"},
        {render('\''), "'\\''"},
        {render(U'\u00e9'), "U+00E9"},
        {render(std::int8_t{-5}), "-5"},
        {render(std::uint64_t{18'446'744'073'709'551'615ULL}), "18446744073709551615"},
        {render(-42), "-42"},
        {render(0.1 + 0.2), "0.30000000000000004"},
        {render(1.0), "1"},
        {render(1e300 * 1e10), "inf"},
        {render(0.1f), "0.1"},
        {render(std::string("say \"hi\"")), "\"say \\\"hi\\\"\""},
        {render(std::string_view("tab\t")), "\"tab\\t\""},
        {render("literal"), "\"literal\""},
        {render(null_text), "nullptr"},
        {render(nullptr), "nullptr"},
        {render(null_pointer), "nullptr"},
        {render(shapes::Color::Blue), "7"},
        {render(std::optional<int>{}), "nullopt"},
        {render(std::optional<std::string>{"x"}), "optional(\"x\")"},
        {render(std::variant<int, std::string>{"v"}), "variant<1>(\"v\")"},
        {render(std::pair<int, std::string>{1, "a"}), "(1, \"a\")"},
        {render(std::tuple<int, double, char>{1, 2.5, 'c'}), "(1, 2.5, 'c')"},
        {render(std::vector<int>{}), "[]"},
        {render(std::list<std::string>{"a", "b"}), "[\"a\", \"b\"]"},
        {render(std::array<int, 3>{1, 2, 3}), "[1, 2, 3]"},
        {render(std::map<std::string, int>{{"a", 1}, {"b", 2}}), "{\"a\": 1, \"b\": 2}"},
        {render(std::vector<std::vector<int>>{{1}, {2, 3}}), "[[1], [2, 3]]"},
        {render(forty),
         "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, "
         "29, 30, 31, ... (8 more)]"},
        {render(shapes::Point{1, 2}), "<1,2>"},
        {render(std::vector<shapes::Point>{{1, 2}}), "[<1,2>]"},
        {render(shapes::Opaque{}), "{12-byte object}"},
        {render(shapes::Money{1250}), "1250 cents"},
        {render(std::optional<shapes::Money>{shapes::Money{5}}), "optional(5 cents)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

// The check program's four renderings: durations and sync status through their
// debug_text, texts quoted, unsigned numbers in decimal.
TEST(Render, TheCheckProgramsRenderingsStay) {
    EXPECT_EQ(render(service::Duration::from_seconds(40)), "40s");
    // The second field is in nanoseconds: 500,000,000 of them add half a second to the 1.
    EXPECT_EQ(render(service::Duration{1, 500'000'000}), "1.5s");
    EXPECT_EQ(render(service::SyncStatus::Stale), "Stale");
    EXPECT_EQ(render(std::string_view("healthy")), "\"healthy\"");
    EXPECT_EQ(render(std::uint64_t{2}), "2");
}

TEST(Render, APointerShowsItsAddress) {
    const int value = 0;
    const std::string shown = render(&value);
    // The address changes from run to run, so only its prefix can be checked.
    EXPECT_TRUE(shown.starts_with("0x")) << shown;
}

}  // namespace
}  // namespace brimlet
