#pragma once

// The machinery behind <brimlet/assert.hpp>: comparisons, expression decomposition and
// the assembly of failure messages. Include <brimlet/assert.hpp> instead.

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <brimlet/detail/type_name.hpp>
#include <brimlet/render.hpp>
#include <brimlet/source_location.hpp>

namespace brimlet {

// The optional last argument of every assertion: a line of the user's own, shown after
// "failed: " in the message.
class Explanation {
public:
    constexpr Explanation() noexcept = default;
    constexpr Explanation(const char* text) noexcept : text_(text == nullptr ? "" : text) {}
    constexpr Explanation(std::string_view text) noexcept : text_(text) {}
    Explanation(const std::string& text) noexcept : text_(text) {}

    constexpr std::string_view text() const noexcept { return text_; }

private:
    std::string_view text_;
};

namespace detail {

// What a failed assertion does: stop the check, or record a failed expectation and go on.
enum class OnFailure : unsigned char { Stop, Record };

// One labelled operand line of a failure message.
struct MessageLine {
    std::string_view label;
    std::string value;
};

// "assertion `{expression}` failed[: {why}]" and the operand lines, their labels
// right-aligned so that the colons line up ("  left: 7\n right: 5").
std::string assertion_message(std::string_view expression, std::initializer_list<MessageLine> lines,
                              std::string_view why);

// A stop at `where` with the message, or, for an expectation, the message and location
// written to the check's output and counted against the check.
void assertion_failed(OnFailure on_failure, std::string message, SourceLocation where);

inline void assertion_failed(OnFailure on_failure, std::string_view expression,
                             std::initializer_list<MessageLine> lines, Explanation why, SourceLocation where) {
    assertion_failed(on_failure, assertion_message(expression, lines, why.text()), where);
}

// The length of a call `name<T>(` up to its parenthesis, for SourceLocation::current:
// GCC places a call with explicit template arguments at the parenthesis after them.
// Exact when the type is written as its full name, as the compiler names it.
template <class T>
constexpr std::size_t templated_callee_length(std::string_view name) noexcept {
#if defined(__clang__)
    return name.size();
#else
    return name.size() + type_name<T>().size() + 2;
#endif
}

// The demangled name of a type known at run time.
std::string demangled_name(const char* mangled);

enum class Op : unsigned char { Eq, Ne, Lt, Le, Gt, Ge };

constexpr std::string_view op_text(Op op) noexcept {
    constexpr std::string_view texts[] = {"==", "!=", "<", "<=", ">", ">="};
    return texts[static_cast<unsigned char>(op)];
}

template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                       !std::same_as<T, char32_t>;

// Texts compare by content, whatever holds them: a C string is never compared by address.
template <class T>
concept TextOperand = CharPointer<std::decay_t<T>> || TextLike<rendered_type<T>>;

template <class T>
constexpr std::string_view text_of(const T& value) noexcept {
    if constexpr (CharPointer<std::remove_cv_t<T>>) {
        return value == nullptr ? std::string_view{} : std::string_view{value};
    } else {
        return std::string_view(value);
    }
}

template <class T>
constexpr bool is_null_text(const T& value) noexcept {
    if constexpr (CharPointer<std::remove_cv_t<T>>) {
        return value == nullptr;
    } else {
        return false;
    }
}

template <Op op, class A, class B>
constexpr bool ordered(const A& a, const B& b) {
    if constexpr (op == Op::Eq) return a == b;
    else if constexpr (op == Op::Ne) return a != b;
    else if constexpr (op == Op::Lt) return a < b;
    else if constexpr (op == Op::Le) return a <= b;
    else if constexpr (op == Op::Gt) return a > b;
    else return a >= b;
}

template <Op op, class A, class B>
concept Comparable = (PlainInteger<A> && PlainInteger<B>) || (TextOperand<A> && TextOperand<B>) ||
                     requires(const A& a, const B& b) { ordered<op>(a, b); };

// `a op b`, where integers of different signedness compare by value (-1 < 0u holds) and
// texts by content.
template <Op op, class A, class B>
constexpr bool holds(const A& a, const B& b) {
    if constexpr (PlainInteger<A> && PlainInteger<B>) {
        if constexpr (op == Op::Eq) return std::cmp_equal(a, b);
        else if constexpr (op == Op::Ne) return std::cmp_not_equal(a, b);
        else if constexpr (op == Op::Lt) return std::cmp_less(a, b);
        else if constexpr (op == Op::Le) return std::cmp_less_equal(a, b);
        else if constexpr (op == Op::Gt) return std::cmp_greater(a, b);
        else return std::cmp_greater_equal(a, b);
    } else if constexpr (TextOperand<A> && TextOperand<B>) {
        // A null C string equals only another null one and orders before every text.
        if (is_null_text(a) || is_null_text(b)) {
            return ordered<op>(is_null_text(a) ? 0 : 1, is_null_text(b) ? 0 : 1);
        }
        return ordered<op>(text_of(a), text_of(b));
    } else {
        return static_cast<bool>(ordered<op>(a, b));
    }
}

template <OnFailure on_failure, Op op, class A, class B>
void compare(const A& a, const B& b, Explanation why, SourceLocation where) {
    static_assert(Comparable<op, A, B>, "the two operands of this assertion cannot be compared with its operator");
    if (!holds<op>(a, b)) {
        constexpr std::string_view expressions[] = {"left == right", "left != right", "left < right",
                                                    "left <= right", "left > right",  "left >= right"};
        assertion_failed(on_failure, expressions[static_cast<unsigned char>(op)],
                         {{"left", ::brimlet::render(a)}, {"right", ::brimlet::render(b)}}, why, where);
    }
}

template <class T>
inline constexpr bool always_false = false;

// Expression decomposition: `Decomposer{} <= a op b` parses as `(Decomposer{} <= a) op b`,
// since `<=` binds tighter than `==` and as tight as `<`, so the holder below sees both
// operands and the operator.
template <class L, class R, Op op>
struct BinaryExpression {
    const L& left;
    const R& right;

    template <class T>
    friend void operator&&(BinaryExpression&&, T&&) {
        static_assert(always_false<T>, "BRIMLET_ASSERT cannot take `&&` or `||` apart: put the whole expression in parentheses, or assert each part");
    }
    template <class T>
    friend void operator||(BinaryExpression&&, T&&) {
        static_assert(always_false<T>, "BRIMLET_ASSERT cannot take `&&` or `||` apart: put the whole expression in parentheses, or assert each part");
    }
};

template <class L>
struct LeftOperand {
    const L& value;

    template <class R>
    BinaryExpression<L, R, Op::Eq> operator==(const R& right) && { return {value, right}; }
    template <class R>
    BinaryExpression<L, R, Op::Ne> operator!=(const R& right) && { return {value, right}; }
    template <class R>
    BinaryExpression<L, R, Op::Lt> operator<(const R& right) && { return {value, right}; }
    template <class R>
    BinaryExpression<L, R, Op::Le> operator<=(const R& right) && { return {value, right}; }
    template <class R>
    BinaryExpression<L, R, Op::Gt> operator>(const R& right) && { return {value, right}; }
    template <class R>
    BinaryExpression<L, R, Op::Ge> operator>=(const R& right) && { return {value, right}; }

    template <class T>
    friend void operator&&(LeftOperand&&, T&&) {
        static_assert(always_false<T>, "BRIMLET_ASSERT cannot take `&&` or `||` apart: put the whole expression in parentheses, or assert each part");
    }
    template <class T>
    friend void operator||(LeftOperand&&, T&&) {
        static_assert(always_false<T>, "BRIMLET_ASSERT cannot take `&&` or `||` apart: put the whole expression in parentheses, or assert each part");
    }
};

struct Decomposer {
    template <class L>
    LeftOperand<L> operator<=(const L& left) const noexcept {
        return {left};
    }
};

template <OnFailure on_failure, class L, class R, Op op>
void check_expression(BinaryExpression<L, R, op>&& expression, std::string_view text, Explanation why,
                      SourceLocation where) {
    static_assert(Comparable<op, L, R>, "the two sides of this comparison cannot be compared with its operator");
    if (!holds<op>(expression.left, expression.right)) {
        assertion_failed(on_failure, text,
                         {{"left", ::brimlet::render(expression.left)}, {"right", ::brimlet::render(expression.right)}},
                         why, where);
    }
}

template <OnFailure on_failure, class L>
void check_expression(LeftOperand<L>&& expression, std::string_view text, Explanation why, SourceLocation where) {
    static_assert(std::is_constructible_v<bool, const L&>,
                  "BRIMLET_ASSERT needs a comparison or a value that converts to bool");
    if (!static_cast<bool>(expression.value)) {
        assertion_failed(on_failure, text, {{"value", ::brimlet::render(expression.value)}}, why, where);
    }
}

}  // namespace detail
}  // namespace brimlet
