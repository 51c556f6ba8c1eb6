#pragma once

// Assertions and expectations for checks. Every assertion that fails ends the check with
// a fatal stop at the assertion's own place; every `expect_*` form (and BRIMLET_EXPECT)
// writes the same message with its place into the check's output instead and lets the
// check go on, and a check with failed expectations fails when it returns. The messages:
//
//   assertion `left == right` failed        assertion `count < limit` failed
//     left: 7                                 left: 7
//    right: 5                                right: 5
//
// Each takes an optional last argument, the user's own explanation, shown after
// "failed: " on the first line. Values are shown as <brimlet/render.hpp> renders them.
//
// The functions find their column from the call: call them unqualified (through a
// using-declaration, say), since the column of `brimlet::assert_equal(...)` lands after
// the qualifier on one compiler and before it on the other.

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include <brimlet/detail/assertion.hpp>
#include <brimlet/fatal_stop.hpp>
#include <brimlet/render.hpp>
#include <brimlet/source_location.hpp>

namespace brimlet {

namespace detail {

template <OnFailure on_failure>
void check_true(bool condition, bool wanted, Explanation why, SourceLocation where) {
    if (condition != wanted) {
        assertion_failed(on_failure, wanted ? "value" : "!value", {{"value", condition ? "true" : "false"}}, why,
                         where);
    }
}

template <OnFailure on_failure, class T>
void check_near(T actual, std::type_identity_t<T> expected, std::type_identity_t<T> tolerance, Explanation why,
                SourceLocation where) {
    static_assert(std::is_floating_point_v<T>, "assert_near compares floating values: float, double or long double");
    const T difference = actual > expected ? actual - expected : expected - actual;
    // Written so that a NaN anywhere fails.
    if (!(difference <= tolerance)) {
        assertion_failed(on_failure, "|left - right| <= tolerance",
                         {{"left", render(actual)},
                          {"right", render(expected)},
                          {"difference", render(difference)},
                          {"tolerance", render(tolerance)}},
                         why, where);
    }
}

template <class Haystack, class Needle>
concept ContainsCheckable =
    (TextOperand<Haystack> && TextOperand<Needle>) ||
    (RangeLike<Haystack> && Comparable<Op::Eq, element_type<Haystack>, Needle>);

template <OnFailure on_failure, class Haystack, class Needle>
void check_contains(const Haystack& haystack, const Needle& needle, Explanation why, SourceLocation where) {
    static_assert(ContainsCheckable<Haystack, Needle>,
                  "assert_contains takes a text and a part of it, or a range and a value its elements compare "
                  "with by ==");
    bool found = false;
    if constexpr (TextOperand<Haystack> && TextOperand<Needle>) {
        found = text_of(haystack).find(text_of(needle)) != std::string_view::npos;
    } else {
        for (const auto& element : haystack) {
            if (holds<Op::Eq>(element, needle)) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        assertion_failed(on_failure, "left contains right", {{"left", render(haystack)}, {"right", render(needle)}},
                         why, where);
    }
}

// The rendering of the exception in flight: its type, and what() for a std::exception.
std::string current_exception_text();

template <OnFailure on_failure, class E, class F>
void check_throws(F&& call, std::string_view part, Explanation why, SourceLocation where) {
    static_assert(std::is_invocable_v<F&>, "assert_throws needs something to call without arguments, a lambda say");
    std::string expression = "callable throws ";
    expression += type_name<E>();
    if (!part.empty()) expression += " containing " + ::brimlet::quoted(part);
    std::string thrown;
    try {
        std::invoke(call);
        thrown = "nothing";
    } catch (const E& caught) {
        if constexpr (std::is_base_of_v<std::exception, E>) {
            if (std::string_view{caught.what()}.find(part) == std::string_view::npos) {
                thrown = current_exception_text();
            }
        }
        if (thrown.empty()) return;
    } catch (const FatalStop&) {
        throw;  // a stop inside the call ends the check as any stop does
    } catch (...) {
        thrown = current_exception_text();
    }
    assertion_failed(on_failure, expression, {{"thrown", std::move(thrown)}}, why, where);
}

// What ended a call: nothing, or the message of a stop inside it (reported by nobody).
struct StopInCall {
    bool stopped = false;
    std::string message;
};

template <class F>
StopInCall stop_in(F& call) {
    try {
        const UnreportedStops quiet;
        std::invoke(call);
    } catch (const FatalStop& stop) {
        return {true, stop.payload().index() == 0 ? std::string(stop.message()) : "a stop without text"};
    }
    return {};
}

template <OnFailure on_failure, class F>
void check_stops(F&& call, std::string_view part, Explanation why, SourceLocation where) {
    static_assert(std::is_invocable_v<F&>, "assert_stops needs something to call without arguments, a lambda say");
    const StopInCall result = stop_in(call);
    if (result.stopped && result.message.find(part) != std::string::npos) return;
    assertion_failed(on_failure, "callable stops with a message containing " + ::brimlet::quoted(part),
                     {{"stopped", result.stopped ? ::brimlet::quoted(result.message) : "no"}}, why, where);
}

}  // namespace detail

// Equality, and the orderings. Integers of different signedness compare by value,
// texts (std::string, std::string_view, C strings) by content.
template <class T>
void assert_equal(const T& actual, const std::type_identity_t<T>& expected, Explanation why = {},
                  SourceLocation where = SourceLocation::current(sizeof("assert_equal") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Eq>(actual, expected, why, where);
}
template <class T>
void assert_not_equal(const T& actual, const std::type_identity_t<T>& expected, Explanation why = {},
                      SourceLocation where = SourceLocation::current(sizeof("assert_not_equal") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Ne>(actual, expected, why, where);
}
template <class T>
void assert_ne(const T& actual, const std::type_identity_t<T>& expected, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("assert_ne") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Ne>(actual, expected, why, where);
}
template <class A, class B>
void assert_lt(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("assert_lt") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Lt>(left, right, why, where);
}
template <class A, class B>
void assert_le(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("assert_le") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Le>(left, right, why, where);
}
template <class A, class B>
void assert_gt(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("assert_gt") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Gt>(left, right, why, where);
}
template <class A, class B>
void assert_ge(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("assert_ge") - 1)) {
    detail::compare<detail::OnFailure::Stop, detail::Op::Ge>(left, right, why, where);
}

inline void assert_true(bool condition, Explanation why = {},
                        SourceLocation where = SourceLocation::current(sizeof("assert_true") - 1)) {
    detail::check_true<detail::OnFailure::Stop>(condition, true, why, where);
}
inline void assert_false(bool condition, Explanation why = {},
                         SourceLocation where = SourceLocation::current(sizeof("assert_false") - 1)) {
    detail::check_true<detail::OnFailure::Stop>(condition, false, why, where);
}

// |actual - expected| <= tolerance, for floating values; the message shows the difference.
template <class T>
void assert_near(T actual, std::type_identity_t<T> expected, std::type_identity_t<T> tolerance, Explanation why = {},
                 SourceLocation where = SourceLocation::current(sizeof("assert_near") - 1)) {
    detail::check_near<detail::OnFailure::Stop, T>(actual, expected, tolerance, why, where);
}

// A text holds a part, or a range holds an element equal to the value.
template <class Haystack, class Needle>
void assert_contains(const Haystack& haystack, const Needle& needle, Explanation why = {},
                     SourceLocation where = SourceLocation::current(sizeof("assert_contains") - 1)) {
    detail::check_contains<detail::OnFailure::Stop>(haystack, needle, why, where);
}

// The call throws an E (or a type derived from it), whose what() contains `part` when
// one is given.
template <class E, class F>
void assert_throws(F&& call, std::string_view part = {}, Explanation why = {},
                   SourceLocation where = SourceLocation::current(detail::templated_callee_length<E>("assert_throws"))) {
    detail::check_throws<detail::OnFailure::Stop, E>(call, part, why, where);
}

// The call ends in a fatal stop whose message contains `part`. That stop leaves no
// report of its own: only this assertion's message, when it fails, shows it.
template <class F>
void assert_stops(F&& call, std::string_view part, Explanation why = {},
                  SourceLocation where = SourceLocation::current(sizeof("assert_stops") - 1)) {
    detail::check_stops<detail::OnFailure::Stop>(call, part, why, where);
}

// The non-fatal forms, one word away from the fatal ones.
template <class T>
void expect_equal(const T& actual, const std::type_identity_t<T>& expected, Explanation why = {},
                  SourceLocation where = SourceLocation::current(sizeof("expect_equal") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Eq>(actual, expected, why, where);
}
template <class T>
void expect_ne(const T& actual, const std::type_identity_t<T>& expected, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("expect_ne") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Ne>(actual, expected, why, where);
}
template <class A, class B>
void expect_lt(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("expect_lt") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Lt>(left, right, why, where);
}
template <class A, class B>
void expect_le(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("expect_le") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Le>(left, right, why, where);
}
template <class A, class B>
void expect_gt(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("expect_gt") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Gt>(left, right, why, where);
}
template <class A, class B>
void expect_ge(const A& left, const B& right, Explanation why = {},
               SourceLocation where = SourceLocation::current(sizeof("expect_ge") - 1)) {
    detail::compare<detail::OnFailure::Record, detail::Op::Ge>(left, right, why, where);
}
inline void expect_true(bool condition, Explanation why = {},
                        SourceLocation where = SourceLocation::current(sizeof("expect_true") - 1)) {
    detail::check_true<detail::OnFailure::Record>(condition, true, why, where);
}
inline void expect_false(bool condition, Explanation why = {},
                         SourceLocation where = SourceLocation::current(sizeof("expect_false") - 1)) {
    detail::check_true<detail::OnFailure::Record>(condition, false, why, where);
}
template <class T>
void expect_near(T actual, std::type_identity_t<T> expected, std::type_identity_t<T> tolerance, Explanation why = {},
                 SourceLocation where = SourceLocation::current(sizeof("expect_near") - 1)) {
    detail::check_near<detail::OnFailure::Record, T>(actual, expected, tolerance, why, where);
}
template <class Haystack, class Needle>
void expect_contains(const Haystack& haystack, const Needle& needle, Explanation why = {},
                     SourceLocation where = SourceLocation::current(sizeof("expect_contains") - 1)) {
    detail::check_contains<detail::OnFailure::Record>(haystack, needle, why, where);
}
template <class E, class F>
void expect_throws(F&& call, std::string_view part = {}, Explanation why = {},
                   SourceLocation where = SourceLocation::current(detail::templated_callee_length<E>("expect_throws"))) {
    detail::check_throws<detail::OnFailure::Record, E>(call, part, why, where);
}
template <class F>
void expect_stops(F&& call, std::string_view part, Explanation why = {},
                  SourceLocation where = SourceLocation::current(sizeof("expect_stops") - 1)) {
    detail::check_stops<detail::OnFailure::Record>(call, part, why, where);
}

}  // namespace brimlet

// BRIMLET_ASSERT(a op b) for op one of == != < <= > >= shows the expression as written
// and both values; any other expression shows its text and its value. An optional
// second argument is the explanation. `&&` and `||` cannot be taken apart: wrap such an
// expression in parentheses. Keep the invocation on one line, with its arguments
// written without extra blanks, for an exact column on every compiler.
#define BRIMLET_DETAIL_CHECK_EXPRESSION(on_failure, expr, text, length, ...)                                       \
    do {                                                                                                           \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")                         \
            ::brimlet::detail::check_expression<on_failure>(::brimlet::detail::Decomposer{} <= expr, text,         \
                                                            ::brimlet::Explanation{__VA_ARGS__},                   \
                                                            ::brimlet::SourceLocation::of_macro(length));          \
        _Pragma("GCC diagnostic pop")                                                                              \
    } while (false)

#define BRIMLET_ASSERT(expr, ...)                                                                     \
    BRIMLET_DETAIL_CHECK_EXPRESSION(::brimlet::detail::OnFailure::Stop, expr, #expr,                  \
                                    sizeof("BRIMLET_ASSERT(" #expr __VA_OPT__(", " #__VA_ARGS__)) - 1 \
                                        __VA_OPT__(, ) __VA_ARGS__)
#define BRIMLET_EXPECT(expr, ...)                                                                     \
    BRIMLET_DETAIL_CHECK_EXPRESSION(::brimlet::detail::OnFailure::Record, expr, #expr,                \
                                    sizeof("BRIMLET_EXPECT(" #expr __VA_OPT__(", " #__VA_ARGS__)) - 1 \
                                        __VA_OPT__(, ) __VA_ARGS__)
