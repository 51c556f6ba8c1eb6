#pragma once

// Declaring checks for the harness: the descriptor of a check, the adapters that turn a
// function into a check or a benchmark, and the entry that runs them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace brimlet {

// Selects the time limits a check is held to.
enum class CheckKind : std::uint8_t { Unit = 0, Integration = 1, Doc = 2, Unknown = 3 };

// Whether a check must end in a fatal stop, and what its message must contain.
struct ShouldPanic {
    enum class Mode : std::uint8_t { No, Yes, YesWithMessage };

    Mode mode = Mode::No;
    std::string_view expected;  // only for YesWithMessage

    static constexpr ShouldPanic no() noexcept { return {}; }
    static constexpr ShouldPanic yes() noexcept { return {Mode::Yes, {}}; }
    static constexpr ShouldPanic with_message(std::string_view text) noexcept {
        return {Mode::YesWithMessage, text};
    }
    friend constexpr bool operator==(const ShouldPanic&, const ShouldPanic&) = default;
};

// What a check function returns: success, or a failure with its text.
class CheckResult {
public:
    static CheckResult success() { return CheckResult{}; }
    static CheckResult failure(std::string text) { return CheckResult{std::move(text)}; }

    bool ok() const noexcept { return !failure_; }
    const std::string& failure_text() const { return *failure_; }

private:
    CheckResult() = default;
    explicit CheckResult(std::string text) : failure_(std::move(text)) {}
    std::optional<std::string> failure_;
};

// The failure text of a check that returned a non-zero status code.
std::string termination_failure_text(long long code);

class Bencher;

using CheckFn = CheckResult (*)();
using BenchFn = CheckResult (*)(Bencher&);
// The function slot of a descriptor: a plain check or a benchmark.
using CheckFunction = std::variant<CheckFn, BenchFn>;

// A static, immutable record per check. Names are static texts.
struct CheckDescriptor {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message;
    std::string_view source_path;
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    ShouldPanic should_panic;
    bool expects_compile_failure = false;
    bool compile_only = false;
    CheckKind kind = CheckKind::Unknown;
    CheckFunction function;
};

namespace detail {

// A check's termination value: nothing or a CheckResult as they are, an int as a status
// code where 0 is success.
template <class R>
CheckResult to_check_result(R&& value) {
    if constexpr (std::is_same_v<std::decay_t<R>, CheckResult>) {
        return std::forward<R>(value);
    } else {
        using Code = std::decay_t<R>;
        // A bool is no status code: `return true;` must not read as a failure.
        static_assert(std::is_integral_v<Code> && !std::is_same_v<Code, bool> && std::is_signed_v<Code>,
                      "a check returns nothing, a signed status code, or a brimlet::CheckResult");
        // Compared at the code's own width, so no value narrows into a false success.
        if (value == 0) return CheckResult::success();
        return CheckResult::failure(termination_failure_text(static_cast<long long>(value)));
    }
}

template <auto F>
CheckResult run_check() {
    if constexpr (std::is_void_v<decltype(F())>) {
        F();
        return CheckResult::success();
    } else {
        return to_check_result(F());
    }
}

template <auto F>
CheckResult run_bench(Bencher& bencher) {
    if constexpr (std::is_void_v<decltype(F(bencher))>) {
        F(bencher);
        return CheckResult::success();
    } else {
        return to_check_result(F(bencher));
    }
}

}  // namespace detail

// The function slot for `void f()`, `int f()` or `CheckResult f()`.
template <auto F>
inline constexpr CheckFn check_fn = &detail::run_check<F>;

// The function slot for a benchmark `void f(brimlet::Bencher&)` (or one returning a
// status code or CheckResult).
template <auto F>
inline constexpr BenchFn bench_fn = &detail::run_bench<F>;

namespace detail {

// What `skip` throws: it unwinds the check to the harness, which reports it ignored.
// Like a fatal stop it is no std::exception, so a check's own handlers let it pass.
struct SkipRequest {
    std::optional<std::string_view> reason;
};

// A copy of `text` that lives as long as the process, for names and reasons made at run
// time that end up where static texts are expected.
std::string_view keep_text(std::string_view text);

}  // namespace detail

// Ends the running check as ignored, with the reason shown where an ignored check's
// message is. Call it from the check's own thread.
[[noreturn]] void skip(std::string_view reason = {});

// Runs the checks of `registry` (sorted by name) as the process's command line asks.
// Returns when every selected check passed, or after help or a listing; otherwise it
// ends the process with status 101. The harness refers to the descriptors rather than
// copying them, and a check that a run abandons (after --fail-fast, say) still reads its
// own while the process exits: a constant array or a vector in `main` serves, a vector
// with static storage (destroyed at exit) does not.
void run_static_checks(std::span<const CheckDescriptor> registry);

}  // namespace brimlet
