/*
 * Interprets the small stack language of terminfo capability strings and produces the bytes to
 * send. Plain characters are copied; each "%" hands the next character to an operation that
 * pushes, pops, computes, formats or jumps. All of these share one read position, one operand
 * stack and one output buffer, and the first error ends the expansion and discards the output.
 * Conditions build no tree: a branch not taken is skipped by scanning the text forward. Only the
 * variables outlast an expansion, since the caller owns them.
 */
#include "term/expand.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace brimlet::harness {
namespace {

constexpr std::size_t largest_width = 65535;

const TextError stack_is_empty{"stack is empty"};
const TextError unexpected_end{"unexpected end of capability"};

// Zero stands for no width and no precision. The width pads with spaces and the precision with
// leading zeros.
struct FormatFlags {
    bool left = false;       // "-"
    bool sign = false;       // "+"
    bool alternate = false;  // "#"
    bool space = false;      // " "
    std::size_t width = 0;
    std::size_t precision = 0;
};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_conversion(char c) noexcept { return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's'; }

std::string digits_of(std::uint32_t value, std::uint32_t base, bool upper) {
    const std::string_view digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The body runs at least once, so 0 gives "0" and not an empty string. Digits come out lowest
    // first, hence the reversal.
    do {
        text.push_back(digits[value % base]);
        value /= base;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

void zero_fill(std::string& digits, std::size_t at_least) {
    // The comparison also guards the unsigned subtraction, which would otherwise wrap to a huge
    // count.
    if (digits.size() < at_least) digits.insert(0, at_least - digits.size(), '0');
}

// Works from the inside out: digits, then precision and prefix, then the width around the whole.
// With "%6.4x", 255 becomes "ff", "00ff" and finally "00ff" after two spaces.
TextResult<std::string> format_number(std::int32_t value, char conversion, const FormatFlags& flags) {
    // Octal and hexadecimal show the two's-complement bits of a negative number.
    const auto bits = static_cast<std::uint32_t>(value);
    std::string text;
    switch (conversion) {
        case 'd': {
            // Negating the unsigned bits also works for -2147483648, whose magnitude of 2147483648
            // has no signed 32-bit form.
            const std::uint32_t magnitude = value < 0 ? 0u - bits : bits;
            std::string digits = digits_of(magnitude, 10, false);
            // For example, "%:+.4d" turns 42 into "+042", while "%.4d" turns -42 into "-0042".
            if (flags.sign) {
                // The precision counts the sign here, and only here.
                zero_fill(digits, flags.precision > 0 ? flags.precision - 1 : 0);
                text = (value < 0 ? "-" : "+") + digits;
            } else {
                zero_fill(digits, flags.precision);
                text = (value < 0 ? "-" : flags.space ? " " : "") + digits;
            }
            break;
        }
        case 'o':
            text = digits_of(bits, 8, false);
            // The octal prefix goes in before the zero fill and counts towards the precision:
            // "%#.4o" turns 8 into "0010". The hexadecimal prefix below is added afterwards, so
            // "%#.4x" turns 255 into "0x00ff".
            if (flags.alternate) text.insert(0, 1, '0');
            zero_fill(text, flags.precision);
            break;
        case 'x':
        case 'X':
            text = digits_of(bits, 16, conversion == 'X');
            zero_fill(text, flags.precision);
            if (flags.alternate && value != 0) text.insert(0, conversion == 'X' ? "0X" : "0x");
            break;
        default:
            return TextError{"non-number on stack with %s"};
    }
    if (text.size() < flags.width) {
        const std::size_t fill = flags.width - text.size();
        if (flags.left) {
            text.append(fill, ' ');
        } else {
            text.insert(0, fill, ' ');
        }
    }
    return text;
}

// Wrap-around arithmetic, done on the unsigned bits so that overflow is defined.
std::int32_t wrap(std::uint32_t bits) noexcept { return static_cast<std::int32_t>(bits); }

// One pass over one capability. It is good for a single run, which consumes the input and moves
// the output away. The capability text and the variables are only referred to and must outlive it.
class Expansion {
public:
    Expansion(std::string_view capability, std::span<const std::int32_t> parameters, ExpansionVariables& variables)
        : input_(capability), variables_(variables) {
        // The parameters are copied, so "%i" changes this expansion's values and not the caller's.
        // The bound keeps a longer span from running past the array.
        const std::size_t count = std::min(parameters.size(), parameters_.size());
        std::copy_n(parameters.begin(), count, parameters_.begin());
    }

    TextResult<std::string> run() {
        while (position_ < input_.size()) {
            const char c = input_[position_++];
            if (c != '%') {
                output_.push_back(c);
                continue;
            }
            const auto op = next();
            if (!op) return unexpected_end;
            if (auto error = operation(*op)) return std::move(*error);
        }
        return std::move(output_);
    }

private:
    using Status = std::optional<TextError>;

    // Running out of input is not an error in itself: operations report it, while skip just stops.
    std::optional<char> next() noexcept {
        if (position_ == input_.size()) return std::nullopt;
        return input_[position_++];
    }

    std::optional<std::int32_t> pop() {
        if (stack_.empty()) return std::nullopt;
        const std::int32_t top = stack_.back();
        stack_.pop_back();
        return top;
    }

    Status operation(char op) {
        switch (op) {
            case '%': output_.push_back('%'); return {};
            case 'c': {
                const auto x = pop();
                if (!x) return stack_is_empty;
                // A NUL byte would end the string on the way to the terminal; 128 stands in.
                output_.push_back(*x == 0 ? '\x80' : static_cast<char>(*x & 0xFF));
                return {};
            }
            case 'p': {
                const auto digit = next();
                if (!digit) return unexpected_end;
                if (*digit < '1' || *digit > '9') return TextError{"bad param number"};
                // The language counts parameters from 1, the array from 0. The digit check above
                // keeps the index within 0 to 8.
                stack_.push_back(parameters_[static_cast<std::size_t>(*digit - '1')]);
                return {};
            }
            case 'P':
            case 'g': return variable(op);
            case '\'': {
                const auto byte = next();
                const auto quote = next();
                if (!byte || !quote) return unexpected_end;
                if (*quote != '\'') return TextError{"malformed character constant"};
                // Going through unsigned char keeps the value within 0 to 255 even where char is
                // signed.
                stack_.push_back(static_cast<unsigned char>(*byte));
                return {};
            }
            case '{': return int_constant();
            case 'l':
                if (!pop()) return stack_is_empty;
                return TextError{"a non-str was used with %l"};
            case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
            case '=': case '<': case '>': case 'A': case 'O':
                return binary(op);
            case '!':
            case '~': {
                const auto x = pop();
                if (!x) return stack_is_empty;
                // Zero and below count as false here, as they do for "%A" and "%O", so "%!" turns
                // -1 into 1.
                stack_.push_back(op == '!' ? (*x <= 0 ? 1 : 0) : ~*x);
                return {};
            }
            case 'i':
                // Adds one to the first two parameters for terminals that count rows and columns
                // from 1. Only a later "%p1" or "%p2" sees the change; values already on the stack
                // keep theirs.
                parameters_[0] = wrap(static_cast<std::uint32_t>(parameters_[0]) + 1u);
                parameters_[1] = wrap(static_cast<std::uint32_t>(parameters_[1]) + 1u);
                return {};
            case 'd': case 'o': case 'x': case 'X': case 's': return format(op, FormatFlags{});
            case ':': case '#': case ' ': case '.':
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                return format_with_flags(op);
            // These markers do nothing when reached in normal flow; they matter to skip, which
            // matches them up. Take "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;": for 3 the test holds,
            // "33" is written and "%e" jumps past "%;". For 12 the test gives 0, "%t" jumps past
            // "%e", and "94" is written.
            case '?':
            case ';': return {};
            case 't': {
                const auto x = pop();
                if (!x) return stack_is_empty;
                // Any value but zero, a negative one included, goes on into the branch.
                if (*x == 0) skip(true);
                return {};
            }
            // Reached only at the end of a branch that was taken, so everything up to the closing
            // "%;" is passed over, further else parts included.
            case 'e': skip(false); return {};
            default: return TextError{"unrecognized format option " + character_text(op)};
        }
    }

    // The byte as the character of the same number, so that the message stays UTF-8.
    static std::string character_text(char byte) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) return std::string(1, byte);
        return {static_cast<char>(0xC0 | value >> 6), static_cast<char>(0x80 | (value & 0x3F))};
    }

    Status variable(char op) {
        const auto name = next();
        if (!name) return unexpected_end;
        std::int32_t* slot = nullptr;
        if (*name >= 'A' && *name <= 'Z') {
            slot = &variables_.static_variables[static_cast<std::size_t>(*name - 'A')];
        } else if (*name >= 'a' && *name <= 'z') {
            slot = &variables_.dynamic_variables[static_cast<std::size_t>(*name - 'a')];
        } else {
            return TextError{op == 'P' ? "bad variable name in %P" : "bad variable name in %g"};
        }
        // Reading pushes the slot, while setting pops into it. The slot lies in the caller's
        // arrays, so a value set here is visible to a later expansion given the same variables.
        if (op == 'g') {
            stack_.push_back(*slot);
            return {};
        }
        const auto x = pop();
        if (!x) return stack_is_empty;
        *slot = *x;
        return {};
    }

    Status int_constant() {
        std::int64_t value = 0;
        for (;;) {
            const auto c = next();
            if (!c) return unexpected_end;
            if (*c == '}') break;
            if (!is_digit(*c)) return TextError{"bad int constant"};
            value = value * 10 + (*c - '0');
            // Testing after every digit keeps the value below 2^31 before the next multiplication,
            // so the 64-bit sum cannot overflow. A minus sign is refused as a bad digit, and "%{}"
            // pushes 0.
            if (value > std::numeric_limits<std::int32_t>::max()) return TextError{"int constant too large"};
        }
        stack_.push_back(static_cast<std::int32_t>(value));
        return {};
    }

    Status binary(char op) {
        // The right operand was pushed last and comes off first: "%{7}%{2}%-" gives 5, not -5.
        const auto y = pop();
        const auto x = pop();
        if (!y || !x) return stack_is_empty;
        const auto ux = static_cast<std::uint32_t>(*x);
        const auto uy = static_cast<std::uint32_t>(*y);
        std::int32_t result = 0;
        switch (op) {
            case '+': result = wrap(ux + uy); break;
            case '-': result = wrap(ux - uy); break;
            case '*': result = wrap(ux * uy); break;
            case '/':
            case 'm':
                // Division by zero is undefined in C++, so it is caught before either operator
                // runs. Other quotients are cut towards zero: -7 by 2 gives -3 with remainder -1.
                if (*y == 0) return TextError{"division by zero"};
                // The one quotient that does not fit: it wraps, and its remainder is 0.
                if (*x == std::numeric_limits<std::int32_t>::min() && *y == -1) {
                    result = op == '/' ? *x : 0;
                } else {
                    result = op == '/' ? *x / *y : *x % *y;
                }
                break;
            case '&': result = *x & *y; break;
            case '|': result = *x | *y; break;
            case '^': result = *x ^ *y; break;
            case '=': result = *x == *y; break;
            case '<': result = *x < *y; break;
            case '>': result = *x > *y; break;
            case 'A': result = *x > 0 && *y > 0; break;
            case 'O': result = *x > 0 || *y > 0; break;
            default: break;
        }
        stack_.push_back(result);
        return {};
    }

    // Reads flags, width and precision in that order, never going back a stage, until a conversion
    // letter ends the sequence. A leading "+" or "-" needs the ":" form, because "%+" and "%-" are
    // arithmetic.
    Status format_with_flags(char first) {
        enum class Stage { Flags, Width, Precision };
        FormatFlags flags;
        Stage stage = Stage::Flags;
        switch (first) {
            case ':': break;
            case '#': flags.alternate = true; break;
            case ' ': flags.space = true; break;
            case '.': stage = Stage::Precision; break;
            // This first digit already belongs to the width: in "%12d" the 1 is stored here and
            // the loop makes it 12.
            default: flags.width = static_cast<std::size_t>(first - '0'), stage = Stage::Width; break;
        }
        for (;;) {
            const auto c = next();
            if (!c) return unexpected_end;
            if (is_conversion(*c)) return format(*c, flags);
            if (stage == Stage::Flags) {
                switch (*c) {
                    case '-': flags.left = true; continue;
                    case '+': flags.sign = true; continue;
                    case '#': flags.alternate = true; continue;
                    case ' ': flags.space = true; continue;
                    case '.': stage = Stage::Precision; continue;
                    default: break;
                }
                if (!is_digit(*c)) return TextError{"invalid format specifier"};
                flags.width = static_cast<std::size_t>(*c - '0');
                stage = Stage::Width;
            } else if (stage == Stage::Width && *c == '.') {
                stage = Stage::Precision;
            } else if (!is_digit(*c)) {
                return TextError{"invalid format specifier"};
            } else {
                std::size_t& field = stage == Stage::Width ? flags.width : flags.precision;
                field = field * 10 + static_cast<std::size_t>(*c - '0');
                // The test after each digit keeps the field small enough that the next step, at
                // most 655359, cannot overflow.
                if (field > largest_width) {
                    return TextError{stage == Stage::Width ? "format width overflow" : "format precision overflow"};
                }
            }
        }
    }

    Status format(char conversion, const FormatFlags& flags) {
        // The value is popped before the conversion is looked at, so "%s" on an empty stack
        // reports the empty stack.
        const auto x = pop();
        if (!x) return stack_is_empty;
        auto text = format_number(*x, conversion, flags);
        if (!text.ok()) return TextError{text.error()};
        output_ += text.value();
        return {};
    }

    // Moves past the "%e" (when `to_else`) or "%;" that closes the current level.
    void skip(bool to_else) {
        // Counts the conditions opened inside the skipped text, so that their "%e" and "%;" are
        // not taken for the ones sought. A "%;" at level 0 ends the search even when "%e" was
        // wanted, which covers a condition without an else part.
        std::size_t level = 0;
        while (position_ < input_.size()) {
            if (input_[position_++] != '%') continue;
            // Taking both characters of the pair keeps "%%?" from being read as the start of a
            // condition.
            const auto c = next();
            if (!c) return;
            if (*c == '?') {
                ++level;
            } else if (*c == ';') {
                if (level == 0) return;
                --level;
            } else if (*c == 'e' && to_else && level == 0) {
                return;
            }
        }
    }

    std::string_view input_;
    std::size_t position_ = 0;
    std::string output_;
    std::vector<std::int32_t> stack_;
    std::array<std::int32_t, 9> parameters_{};
    ExpansionVariables& variables_;
};

}  // namespace

TextResult<std::string> expand_capability(std::string_view capability, std::span<const std::int32_t> parameters,
                                          ExpansionVariables& variables) {
    return Expansion(capability, parameters, variables).run();
}

}  // namespace brimlet::harness
