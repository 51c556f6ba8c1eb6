#include "run/worker_protocol.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include <brimlet/fatal_stop.hpp>
#include "run/completed_wire.hpp"

namespace brimlet::harness {

namespace {

// Puts the size of the record that follows it in front.
template <class Encode>
void frame(std::string& framed, Encode&& encode) {
    framed.assign(sizeof(std::uint64_t), '\0');
    encode(framed);
    const std::uint64_t size = framed.size() - sizeof size;
    std::memcpy(framed.data(), &size, sizeof size);
}

}  // namespace

void frame_completed(const CompletedCheck& completed, std::string& framed) {
    frame(framed, [&](std::string& out) { encode_completed(completed, out); });
}

void frame_late_stop(const LateThreadStop& stop, std::string& framed) {
    frame(framed, [&](std::string& out) { encode_late_stop(stop, out); });
}

std::string worker_pipes_text(const WorkerPipes& pipes) {
    std::string text = std::to_string(pipes.reporter) + "," + std::to_string(pipes.commands) + "," +
                       std::to_string(pipes.results) + "," + std::to_string(pipes.words);
    if (pipes.board) text += "," + std::to_string(*pipes.board);
    return text;
}

std::optional<WorkerPipes> parse_worker_pipes(std::string_view text) {
    std::uint64_t numbers[5] = {};
    std::size_t count = 0;
    for (bool more = true; more;) {
        if (count == std::size(numbers)) return std::nullopt;
        const std::size_t comma = text.find(',');
        more = comma != std::string_view::npos;
        const std::string_view digits = text.substr(0, comma);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), numbers[count]);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        ++count;
        text.remove_prefix(more ? comma + 1 : text.size());
    }
    if (count < 4) return std::nullopt;
    WorkerPipes pipes{numbers[0], numbers[1], numbers[2], numbers[3], std::nullopt};
    if (count == 5) pipes.board = numbers[4];
    return pipes;
}

bool write_last_words(LastWordsWrite write, std::uint64_t tag, Ending ending, std::string_view detail,
                      std::string_view output) noexcept {
    // The tag, the ending and the detail leave in one write, so that another thread that
    // ends the process meanwhile (by _exit, say) leaves them whole or not at all: a culprit
    // is never named without what it did. Only the first ending of a process writes last
    // words (its callers claim that), so one buffer serves them all, and a handler that
    // has little stack left (after a stack overflow) needs none for it.
    static char head[3 * sizeof(std::uint64_t) + 512];
    detail = detail.substr(0, sizeof head - 3 * sizeof(std::uint64_t));
    const std::uint64_t numbers[] = {tag, static_cast<std::uint64_t>(ending), detail.size()};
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
    std::uint64_t kind = 0;
    if (!number(words.tag) || !number(kind)) return words;
    words.ending = static_cast<Ending>(kind);
    words.present = true;
    if (text(words.detail)) text(words.output);
    return words;
}

std::string ending_text(const LastWords& words, const ProcessEnd& end) {
    if (words.present && words.ending == Ending::Uncatchable) {
        const std::string text = "the check ended the process by a stop that cannot be caught: ";
        if (end.cause) return text + *end.cause;
        return text + "exit status " + std::to_string(end.status);
    }
    if (end.cause) {
        std::string text = "the check ended the process: ";
        if (words.present && words.ending == Ending::Terminate) {
            return text + "std::terminate was called" + words.detail;
        }
        return text + *end.cause;
    }
    const std::string code = std::to_string(end.status);
    if (!words.present && end.status == channels_lost_status) {
        return "the check closed or replaced the descriptors of the worker's channels to the run";
    }
    if (words.present && words.ending == Ending::Exit) return "the check called exit(" + code + ")";
    if (words.present && words.ending == Ending::QuickExit) return "the check called quick_exit(" + code + ")";
    return "the check ended the process with exit status " + code;
}

}  // namespace brimlet::harness

namespace brimlet::harness {

std::string process_cause(const ProcessEnd& end) {
    if (end.cause) return "by " + *end.cause;
    if (end.status == channels_lost_status) return "when the descriptors of its channels to the run were closed or replaced";
    return "with exit status " + std::to_string(end.status);
}

}  // namespace brimlet::harness
