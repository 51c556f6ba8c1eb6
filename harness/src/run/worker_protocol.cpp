/*
 * Builds the size-prefixed records that the reporter's take_results splits apart again, and turns
 * the worker's pipe numbers into comma-separated text and back.
 */
#include "run/worker_protocol.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "run/completed_wire.hpp"

namespace brimlet::harness {

namespace {

// Puts the size of the record that follows it in front.
template <class Encode>
void frame(std::string& framed, Encode&& encode) {
    // The size is known only after encoding, so the encoder must append behind these eight
    // placeholder bytes: a 20-byte record makes 28 in all, and 20 overwrites the placeholder.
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
    // Left out rather than written as 0, since the parser tells a missing board by the field count
    // alone.
    if (pipes.board) text += "," + std::to_string(*pipes.board);
    return text;
}

std::optional<WorkerPipes> parse_worker_pipes(std::string_view text) {
    std::uint64_t numbers[5] = {};
    std::size_t count = 0;
    for (bool more = true; more;) {
        // Refuses a sixth field before it could be stored past the array.
        if (count == std::size(numbers)) return std::nullopt;
        const std::size_t comma = text.find(',');
        more = comma != std::string_view::npos;
        const std::string_view digits = text.substr(0, comma);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), numbers[count]);
        // from_chars stops quietly at the first non-digit, so "12x" is caught only by the end
        // check.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        ++count;
        // After a trailing comma the text is empty but `more` holds, so "1,2,3,4," fails on the
        // next pass.
        text.remove_prefix(more ? comma + 1 : text.size());
    }
    if (count < 4) return std::nullopt;
    WorkerPipes pipes{numbers[0], numbers[1], numbers[2], numbers[3], std::nullopt};
    if (count == 5) pipes.board = numbers[4];
    return pipes;
}

}  // namespace brimlet::harness

