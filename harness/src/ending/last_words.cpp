#include "ending/last_words.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include <brimlet/fatal_stop.hpp>

namespace brimlet::harness {

bool write_last_words(LastWordsWrite write, std::uint64_t tag, Ending ending, Cause cause, std::string_view detail,
                      std::string_view output) noexcept {
    // The tag, the ending, the cause and the detail leave in one write, so that another
    // thread that ends the process meanwhile (by _exit, say) leaves them whole or not at
    // all: a culprit is never named without what it did. Only the first ending of a
    // process writes last words (its callers claim that), so one buffer serves them all,
    // and a handler that has little stack left (after a stack overflow) needs none for it.
    constexpr std::size_t head_numbers = 4;
    static char head[head_numbers * sizeof(std::uint64_t) + 512];
    detail = detail.substr(0, sizeof head - head_numbers * sizeof(std::uint64_t));
    const std::uint64_t numbers[head_numbers] = {
        tag, static_cast<std::uint64_t>(ending),
        static_cast<std::uint64_t>(cause.kind) << 32 | cause.code, detail.size()};
    std::memcpy(head, numbers, sizeof numbers);
    if (!detail.empty()) std::memcpy(head + sizeof numbers, detail.data(), detail.size());
    const std::uint64_t output_size = output.size();
    return write(head, sizeof numbers + detail.size()) && write(&output_size, sizeof output_size) &&
           write(output.data(), output.size());
}

std::string terminate_detail() {
    constexpr std::string_view stop_in_noexcept =
        " when a fatal stop reached a function that may not throw (a destructor or a noexcept function)";
    std::string detail;
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const std::string type_name = status == 0 && name != nullptr ? name : type->name();
        std::free(name);
        detail = type_name == "brimlet::FatalStop" ? std::string(stop_in_noexcept)
                                                   : " after an exception of type `" + type_name + "` escaped";
    } else if (fatal_stop_in_flight()) {
        // Optimised code calls std::terminate straight from the function that may not
        // throw, before any handler took the exception.
        detail = stop_in_noexcept;
    }
    return detail;
}

LastWords parse_last_words(std::string_view bytes) {
    LastWords words;
    const auto number = [&](std::uint64_t& value) {
        if (bytes.size() < sizeof value) return false;
        std::memcpy(&value, bytes.data(), sizeof value);
        bytes.remove_prefix(sizeof value);
        return true;
    };
    const auto text = [&](std::string& value) {
        std::uint64_t size = 0;
        if (!number(size)) return false;
        value.assign(bytes.substr(0, size));  // what arrived of it
        bytes.remove_prefix(std::min<std::size_t>(size, bytes.size()));
        return true;
    };
    std::uint64_t kind = 0, cause = 0;
    if (!number(words.tag) || !number(kind) || !number(cause)) return words;
    words.ending = static_cast<Ending>(kind);
    words.cause = {static_cast<Cause::Kind>(cause >> 32), static_cast<std::uint32_t>(cause)};
    words.present = true;
    if (text(words.detail)) text(words.output);
    return words;
}

EndingFacts ending_facts(const LastWords& words, const ProcessEnd& end) {
    EndingFacts facts;
    facts.status = end.status;
    facts.cause = end.cause;
    if (!words.present) {
        facts.channels_lost = end.cause.kind == Cause::Kind::None && end.status == channels_lost_status;
        return facts;
    }
    facts.ending = words.ending;
    facts.detail = words.detail;
    // What the handler saw is the more exact (on Windows a signal ends the process with
    // the status of an abort).
    if (words.cause.kind != Cause::Kind::None) facts.cause = words.cause;
    return facts;
}

std::string ending_text(const LastWords& words, const ProcessEnd& end) { return ending_text(ending_facts(words, end)); }

std::string process_cause(const ProcessEnd& end) {
    if (end.cause.kind != Cause::Kind::None) return "by " + cause_text(end.cause);
    if (end.status == channels_lost_status) return "when the descriptors of its channels to the run were closed or replaced";
    return "with exit status " + std::to_string(end.status);
}

}  // namespace brimlet::harness
