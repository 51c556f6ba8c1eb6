/*
 * Builds the sentence that says how a check ended its process, piece by piece, in a FixedText.
 * put_ending writes the subject and leaves the rest to put_ending_predicate, which words it by the
 * ending where that says enough, and otherwise by the cause, the lost channels or the exit status.
 * The functions that return strings run the same writers over a local FixedText, but they
 * allocate, so a signal handler must stay with the put_ functions.
 */
#include "ending/ending_text.hpp"

namespace brimlet::harness {
namespace {

void put_signed(FixedText& text, std::int64_t value) noexcept {
    if (value < 0) text.put("-");
    // Negated as unsigned so that the lowest int64 value does not overflow: -3 converts to 2^64 -
    // 3, and 0 minus that wraps round to 3.
    text.put_decimal(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
}

// "exit(3)", or "exit" when the status is not known.
void put_call(FixedText& text, std::string_view function, const std::optional<std::int64_t>& status) noexcept {
    text.put(function);
    if (!status) return;
    text.put("(");
    put_signed(text, *status);
    text.put(")");
}

}  // namespace

void put_cause(FixedText& text, const Cause& cause) noexcept {
    switch (cause.kind) {
        case Cause::Kind::Signal: {
            text.put("signal ");
            text.put_decimal(cause.code);
            const std::string_view name = signal_abbreviation(static_cast<int>(cause.code));
            // The number is already written, so a signal without a name still reads "signal 40".
            if (name.empty()) return;
            text.put(" (");
            text.put(name);
            text.put(")");
            return;
        }
        case Cause::Kind::Exception: {
            text.put("exception ");
            text.put_hex(cause.code);
            const std::string_view name = exception_name(cause.code);
            if (name.empty()) return;
            text.put(" (");
            text.put(name);
            text.put(")");
            return;
        }
        case Cause::Kind::None: return;
    }
}

void put_ending(FixedText& text, const EndingFacts& facts) noexcept {
    text.put("the check");
    put_ending_predicate(text, facts);
}

void put_ending_predicate(FixedText& text, const EndingFacts& facts) noexcept {
    const bool caused = facts.cause.kind != Cause::Kind::None;
    const auto exit_status = [&] {
        text.put("exit status ");
        put_signed(text, facts.status.value_or(0));
    };
    // No ending counts as Stop, which like Signal leaves the switch for the choice by facts below.
    switch (facts.ending.value_or(Ending::Stop)) {
        case Ending::Terminate:
            text.put(" ended the process: std::terminate was called");
            // Nothing is put between the two, so a detail must bring its own separator.
            text.put(facts.detail);
            return;
        case Ending::Exit:
            text.put(" called ");
            put_call(text, "exit", facts.status);
            return;
        case Ending::QuickExit:
            text.put(" called ");
            put_call(text, "quick_exit", facts.status);
            return;
        case Ending::UnderscoreExit:
            text.put(" called ");
            put_call(text, facts.detail.empty() ? "_exit" : facts.detail, facts.status);
            return;
        case Ending::Uncatchable:
            text.put(" ended the process by a stop that cannot be caught: ");
            if (caused) {
                put_cause(text, facts.cause);
            } else {
                exit_status();
            }
            return;
        case Ending::Signal:
        case Ending::Stop:
            break;
    }
    // A signal the handlers saw, or an end no handler could speak for.
    if (caused) {
        text.put(" ended the process: ");
        put_cause(text, facts.cause);
    } else if (facts.channels_lost) {
        // Comes after the cause, so a known signal is named even when the channels were lost too.
        text.put(" closed or replaced the descriptors of the worker's channels to the run");
    } else {
        text.put(" ended the process with ");
        exit_status();
    }
}

std::string cause_text(const Cause& cause) {
    FixedText text;
    put_cause(text, cause);
    return std::string(text.view());
}

std::string stopped_run_text(int signal_number) {
    // For SIGINT, number 2: "the run was stopped by signal 2 (SIGINT) while the check ran".
    return "the run was stopped by " + cause_text(Cause::signal(signal_number)) + " while the check ran";
}

std::string ending_text(const EndingFacts& facts) {
    FixedText text;
    put_ending(text, facts);
    return std::string(text.view());
}

}  // namespace brimlet::harness
