/*
 * Checks expand_capability, the interpreter for the small stack language in terminal capability
 * strings. Most tests are tables of capability, parameters and expected bytes or error text, which
 * expect_expansions runs one by one. Percent codes push parameters and constants, compute on the
 * stack, and print from it or choose branches. One test calls the interpreter directly to see the
 * variables it leaves behind.
 */
#include "term/expand.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace brimlet::harness {
namespace {

constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// One table row. Leaving out the last member makes it a success case, and error() builds the
// failing ones.
struct Expansion {
    std::string capability;
    std::vector<std::int32_t> parameters;
    std::string expected;  // the bytes, or the error text when `fails`
    bool fails = false;
};

Expansion error(std::string capability, std::vector<std::int32_t> parameters, std::string message) {
    return {std::move(capability), std::move(parameters), std::move(message), true};
}

// Each case gets fresh variables, so a value stored by one capability cannot leak into the next.
void expect_expansions(const std::vector<Expansion>& cases) {
    for (const Expansion& c : cases) {
        ExpansionVariables variables;
        const auto result = expand_capability(c.capability, c.parameters, variables);
        if (c.fails) {
            // ASSERT leaves this function, so the first case that succeeds or fails unexpectedly
            // ends its table, and error() and value() are read just when the result holds them.
            ASSERT_FALSE(result.ok()) << c.capability << " gave " << ::testing::PrintToString(result.value());
            EXPECT_EQ(result.error(), c.expected) << c.capability;
        } else {
            ASSERT_TRUE(result.ok()) << c.capability << ": " << result.error();
            EXPECT_EQ(result.value(), c.expected) << c.capability;
        }
    }
}

const std::string xterm_setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// With 9, the first test 9 < 8 fails, the second 9 < 16 holds, and 9 less 8 is printed after the
// 9, giving 91. With 200 both tests fail and the last branch prints the number itself. %i adds one
// to the first two parameters, so row 4 and column 9 become 5 and 10, and at the largest number
// the addition wraps round to the smallest.
TEST(ExpandCapability, ColourCapabilities) {
    const std::string conditional = "%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;";
    expect_expansions({
        {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
        {conditional, {1}, "31"},
        {conditional, {9}, "91"},
        {conditional, {200}, "38;5;200"},
        {xterm_setaf, {2}, "\x1b[32m"},
        {xterm_setaf, {15}, "\x1b[97m"},
        {xterm_setaf, {16}, "\x1b[38;5;16m"},
        {"\x1b[0m", {}, "\x1b[0m"},
        {"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
        // Every %i counts, and only the first two parameters move.
        {"%i%i%p1%d %p2%d %p3%d", {1, 2, 3}, "3 4 3"},
        {"%i%p1%d", {int_max}, std::to_string(int_min)},
        // Missing parameters are 0; a tenth one is never reached.
        {"%p9%d", {}, "0"},
        {"%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "9"},
    });
}

// Bytes above 0x7f pass through unchanged. "%%" gives one percent sign and is then finished, so a
// following d is plain text.
TEST(ExpandCapability, PlainBytesAndPercent) {
    expect_expansions({
        {"", {}, ""},
        {"abc\x80\xff", {}, "abc\x80\xff"},
        {"100%%", {}, "100%"},
        {"%%d", {}, "%d"},
    });
}

// The value pushed last is the right operand, so 7 and 3 with minus give 4. Comparisons push 1 or
// 0, and the rows with two comparisons print both results next to each other, so "10" there means
// true and then false. Negative values are built as 0 - 7 because constants hold digits alone. The
// remainder takes the sign of the left operand, so -7 by 2 leaves -1. 65536 times itself is 2^32,
// whose low 32 bits are 0.
TEST(ExpandCapability, ArithmeticAndLogic) {
    expect_expansions({
        {"%{7}%{3}%+%d", {}, "10"},
        {"%{7}%{3}%-%d", {}, "4"},
        {"%{7}%{3}%*%d", {}, "21"},
        {"%{7}%{3}%/%d", {}, "2"},
        {"%{7}%{3}%m%d", {}, "1"},
        {"%{0}%{7}%-%{2}%/%d", {}, "-3"},  // toward zero
        {"%{0}%{7}%-%{2}%m%d", {}, "-1"},
        {"%{12}%{10}%&%d", {}, "8"},
        {"%{12}%{10}%|%d", {}, "14"},
        {"%{12}%{10}%^%d", {}, "6"},
        {"%{5}%~%d", {}, "-6"},
        {"%{3}%{3}%=%d%{3}%{4}%=%d", {}, "10"},
        {"%{3}%{4}%<%d%{4}%{3}%<%d", {}, "10"},
        {"%{4}%{3}%>%d%{3}%{4}%>%d", {}, "10"},
        // Truth for %A, %O and %! is "greater than zero": negative numbers are false.
        {"%p1%p2%A%d", {1, 2}, "1"},
        {"%p1%p2%A%d", {-1, 2}, "0"},
        {"%p1%p2%O%d", {-1, 0}, "0"},
        {"%p1%p2%O%d", {-1, 3}, "1"},
        {"%p1%!%d", {-5}, "1"},
        {"%p1%!%d", {0}, "1"},
        {"%p1%!%d", {7}, "0"},
        // Sums, differences and products wrap around.
        {"%p1%{1}%+%d", {int_max}, std::to_string(int_min)},
        {"%p1%{1}%-%d", {int_min}, std::to_string(int_max)},
        {"%p1%p1%*%d", {65536}, "0"},
    });
}

// A zero divisor is an error for both operators. The smallest number divided by -1 would be 2^31,
// which does not fit in 32 bits and is undefined for plain C++ division, so that case has to be
// handled apart: the quotient wraps to the smallest number and the remainder is 0.
TEST(ExpandCapability, DivisionNeverCrashes) {
    expect_expansions({
        error("%{1}%{0}%/%d", {}, "division by zero"),
        error("%{1}%{0}%m%d", {}, "division by zero"),
        {"%p1%p2%/%d", {int_min, -1}, std::to_string(int_min)},
        {"%p1%p2%m%d", {int_min, -1}, "0"},
    });
}

// The byte between the quotes may itself be a quote, and it counts as unsigned, so \xff is 255.
// Leading zeros do not make a constant octal, and empty braces give 0. %c prints the low byte, so
// 0x141 gives A, but a zero is printed as \x80. Variables that were never set read as 0.
TEST(ExpandCapability, ConstantsVariablesAndCharacters) {
    expect_expansions({
        {"%'A'%d", {}, "65"},
        {"%'''%d", {}, "39"},
        {"%'\xff'%d", {}, "255"},
        {"%{2147483647}%d", {}, "2147483647"},
        {"%{}%d", {}, "0"},
        {"%{0042}%d", {}, "42"},
        {"%p1%c", {65}, "A"},
        {"%p1%c", {0}, "\x80"},
        {"%p1%c", {0x141}, "A"},
        {"%p1%PA%p2%Pz%gz%d%gA%d", {1, 2}, "21"},
        {"%ga%gZ%d%d", {}, "00"},
    });
}

// Static variables A to Z have the indexes 0 to 25. The capability adds parameter 2 to the 40 in
// B, stores 42 in C at index 2 and prints it, so the caller's values are read and its object is
// updated.
TEST(ExpandCapability, VariablesAreSharedWithTheCaller) {
    ExpansionVariables variables;
    variables.static_variables[1] = 40;
    const std::vector<std::int32_t> parameters = {2};
    const auto result = expand_capability("%gB%p1%+%PC%gC%d", parameters, variables);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "42");
    EXPECT_EQ(variables.static_variables[2], 42);
}

// %t takes its branch for any number except 0, so -1 counts as true here, unlike in %A, %O and %!.
// After a taken branch, %e skips ahead to the matching %;. With 1 and 0, the nested capability
// enters the outer branch and the inner else, which gives "<B>.". With 0 and 1, it skips the whole
// inner conditional and gives "C.". The last row shows that %t and %e also work without a %?
// before them.
TEST(ExpandCapability, Conditionals) {
    const std::string nested = "%?%p1%t<%?%p2%tA%eB%;>%eC%;.";
    expect_expansions({
        {nested, {1, 1}, "<A>."},
        {nested, {1, 0}, "<B>."},
        {nested, {0, 1}, "C."},
        // A nested "%e" while skipping the then-branch is passed over.
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 0}, "C"},
        // else-if chains
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {5}, "other"},
        {"%?%p1%tyes%;!", {0}, "!"},
        {"%?%p1%tyes%;!", {-1}, "yes!"},
        // "%%" in a skipped part is not the start of a "%e".
        {"%?%p1%t%%e%eno%;", {0}, "no"},
        // A condition missing its "%;" ends with the capability.
        {"%?%p1%tyes", {0}, ""},
        {"%p1%tyes%eno", {1}, "yes"},
    });
}

// A colon has to come before the flags - and +, since those characters alone are operators. With
// the plus flag the sign uses up one place of the precision: 5 with .4 gives +005. Without that
// flag it does not: -5 with .3 gives -005. The 0x prefix comes on top of the precision and is left
// out for zero, while the octal 0 counts as one of the digits. %x and %o print negative numbers as
// unsigned 32-bit values, so -1 is ffffffff.
TEST(ExpandCapability, FlagsWidthAndPrecision) {
    expect_expansions({
        {"%p1%d", {-42}, "-42"},
        {"%p1%d", {int_min}, "-2147483648"},
        {"%p1%o", {8}, "10"},
        {"%p1%x", {255}, "ff"},
        {"%p1%X", {255}, "FF"},
        {"%p1%x", {-1}, "ffffffff"},
        {"%p1%o", {-1}, "37777777777"},
        {"%p1%5d|", {42}, "   42|"},
        {"%p1%:-5d|", {42}, "42   |"},
        {"%p1%:+d", {42}, "+42"},
        {"%p1%:+d", {-42}, "-42"},
        {"%p1%:+.4d", {5}, "+005"},
        {"%p1%:+.4d", {-5}, "-005"},
        {"%p1%.3d", {5}, "005"},
        {"%p1%.3d", {-5}, "-005"},
        {"%p1%.0d", {0}, "0"},
        {"%p1% d", {5}, " 5"},
        {"%p1% d", {-5}, "-5"},
        {"%p1%:+ d", {5}, "+5"},
        {"%p1%#o", {8}, "010"},
        {"%p1%#.4o", {8}, "0010"},
        {"%p1%#.2o", {8}, "010"},
        {"%p1%#x", {255}, "0xff"},
        {"%p1%#X", {255}, "0XFF"},
        {"%p1%#x", {0}, "0"},
        {"%p1%#.4x", {255}, "0x00ff"},
        {"%p1%#8.4x|", {255}, "  0x00ff|"},
        {"%p1%:-#8x|", {255}, "0xff    |"},
        // A leading 0 is a width digit, not a fill flag.
        {"%p1%02d", {5}, " 5"},
        {"%p1%:0d", {5}, "5"},
        {"%p1%2.3d", {5}, "005"},
        {"%p1%.d", {5}, "5"},
        {"%p1%65535d", {1}, std::string(65534, ' ') + "1"},
        {"%p1%.65535d", {1}, std::string(65534, '0') + "1"},
    });
}

// A missing parameter still pushes 0, so "%p1%s" fails on the type of the value and "%s" alone on
// the empty stack. %P checks the name before it pops, which is why "%P1" complains about the name.
// A wrong byte where the closing quote belongs is malformed, but a capability that stops there has
// ended too early. Width and precision go up to 65535. An unknown option byte is shown as the
// character with that number in UTF-8, so \xe9 becomes \xc3\xa9.
TEST(ExpandCapability, Errors) {
    expect_expansions({
        error("%d", {}, "stack is empty"),
        error("%{1}%+", {}, "stack is empty"),
        error("%c", {}, "stack is empty"),
        error("%t", {}, "stack is empty"),
        error("%!", {}, "stack is empty"),
        error("%PA", {}, "stack is empty"),
        error("%l", {}, "stack is empty"),
        error("%s", {}, "stack is empty"),
        error("%p1%l", {}, "a non-str was used with %l"),
        error("%p1%s", {}, "non-number on stack with %s"),
        error("%p1%:-5s", {}, "non-number on stack with %s"),
        error("%p0", {}, "bad param number"),
        error("%pa", {}, "bad param number"),
        error("%P1", {}, "bad variable name in %P"),
        error("%{1}%P[", {}, "bad variable name in %P"),
        error("%g@", {}, "bad variable name in %g"),
        error("%'ab", {}, "malformed character constant"),
        error("%'a%", {}, "malformed character constant"),
        error("%{12a}", {}, "bad int constant"),
        error("%{-1}", {}, "bad int constant"),
        error("%{2147483648}", {}, "int constant too large"),
        error("%{99999999999999999999}", {}, "int constant too large"),
        error("%p1%65536d", {1}, "format width overflow"),
        error("%p1%99999999999999999999999d", {1}, "format width overflow"),
        error("%p1%.65536d", {1}, "format precision overflow"),
        error("%p1%:5-d", {1}, "invalid format specifier"),
        error("%p1%5.3.2d", {1}, "invalid format specifier"),
        error("%p1%:q", {1}, "invalid format specifier"),
        error("%p1%.-d", {1}, "invalid format specifier"),
        error("%z", {}, "unrecognized format option z"),
        error("%B", {}, "unrecognized format option B"),
        error("%\xe9", {}, "unrecognized format option \xc3\xa9"),
        error("abc%", {}, "unexpected end of capability"),
        error("%p", {}, "unexpected end of capability"),
        error("%{12", {}, "unexpected end of capability"),
        error("%'a", {}, "unexpected end of capability"),
        error("%p1%5", {1}, "unexpected end of capability"),
    });
}

}  // namespace
}  // namespace brimlet::harness
