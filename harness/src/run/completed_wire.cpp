/*
 * Turns a check's result, or a late stop, into one flat byte string and back. Fields follow each
 * other in a fixed order with no names or version, so each encoder and its decoder must change
 * together. Numbers travel as eight raw bytes in the machine's own byte order, which both ends
 * must therefore share. Both kinds of record begin with the id, and the number after it tells them
 * apart. The decoders give nothing for input that is too short, of the wrong kind or longer than
 * its fields.
 */
#include "run/completed_wire.hpp"

#include <bit>
#include <cstring>

namespace brimlet::harness {
namespace {

void put(std::string& out, std::uint64_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

// The length goes first, so a text may hold any byte, zero included: "abc" takes 11 bytes, eight
// for the 3 and three for the letters.
void put(std::string& out, std::string_view text) {
    put(out, std::uint64_t{text.size()});
    out.append(text);
}

// Takes values off the front of a view it does not own. A failed text may already have consumed
// its length, so callers give up at the first false.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool number(std::uint64_t& value) {
        if (rest_.size() < sizeof value) return false;
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_.remove_prefix(sizeof value);
        return true;
    }
    bool real(double& value) {
        std::uint64_t bits = 0;
        if (!number(bits)) return false;
        value = std::bit_cast<double>(bits);
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t size = 0;
        // The length is checked against what is left before anything is copied, so a damaged one
        // cannot cause a huge allocation.
        if (!number(size) || rest_.size() < size) return false;
        value.assign(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return true;
    }
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// This checks only the count. The index itself is sent, so reordering the alternatives passes here
// but changes what each case in decode_completed means.
static_assert(std::variant_size_v<CheckOutcome> == 6, "a new outcome needs its case in encode and decode");

// In the place of a result's outcome index.
constexpr std::uint64_t late_stop_kind = ~std::uint64_t{0};

}  // namespace

// Appends to `out` without clearing it. The 64 bytes are eight numbers: id, index, two flags with
// their times, the skip number and the output's length; messages, benchmark figures and reasons
// come on top.
void encode_completed(const CompletedCheck& completed, std::string& out) {
    out.reserve(out.size() + 64 + completed.output.size());
    put(out, completed.id);
    put(out, std::uint64_t{completed.outcome.index()});
    if (const auto* failed = std::get_if<FailedWithMessage>(&completed.outcome)) put(out, failed->text);
    if (const auto* bench = std::get_if<Benchmarked>(&completed.outcome)) {
        const BenchSummary& s = bench->summary;
        // Sent as bit patterns, so each double comes back exactly, with no rounding through text.
        for (const double value : {s.median, s.min, s.max, s.sum}) put(out, std::bit_cast<std::uint64_t>(value));
        put(out, s.mib_per_second);
    }
    put(out, std::uint64_t{completed.exec_time.has_value()});
    if (completed.exec_time) put(out, static_cast<std::uint64_t>(completed.exec_time->count()));
    put(out, std::uint64_t{completed.elapsed.has_value()});
    if (completed.elapsed) put(out, static_cast<std::uint64_t>(completed.elapsed->count()));
    // A check that skipped itself: 1 without a reason, 2 with one.
    const auto& skipped = completed.skipped;
    put(out, std::uint64_t{!skipped ? 0u : !*skipped ? 1u : 2u});
    if (skipped && *skipped) put(out, **skipped);
    put(out, completed.output);
}

std::optional<std::uint64_t> encoded_id(std::string_view bytes) {
    std::uint64_t id = 0;
    if (!Reader(bytes).number(id)) return std::nullopt;
    return id;
}

// The check itself is not in the bytes: the caller supplies it, and can find it through encoded_id
// first. The id is not compared with it.
std::optional<CompletedCheck> decode_completed(std::string_view bytes, const SelectedCheck& check) {
    Reader in(bytes);
    CompletedCheck completed;
    completed.check = check;
    std::uint64_t index = 0, timed = 0;
    if (!in.number(completed.id) || !in.number(index)) return std::nullopt;
    switch (index) {
        case 0: completed.outcome = Passed{}; break;
        case 1: completed.outcome = Failed{}; break;
        case 2: {
            FailedWithMessage failed;
            if (!in.text(failed.text)) return std::nullopt;
            completed.outcome = std::move(failed);
            break;
        }
        case 3: completed.outcome = Ignored{}; break;
        case 4: {
            BenchSummary s;
            if (!in.real(s.median) || !in.real(s.min) || !in.real(s.max) || !in.real(s.sum) ||
                !in.number(s.mib_per_second)) {
                return std::nullopt;
            }
            completed.outcome = Benchmarked{s};
            break;
        }
        case 5: completed.outcome = TimeLimitExceeded{}; break;
        // A late stop ends here too, as its marker is no outcome index.
        default: return std::nullopt;
    }
    if (!in.number(timed)) return std::nullopt;
    if (timed != 0) {
        std::uint64_t nanos = 0;
        if (!in.number(nanos)) return std::nullopt;
        completed.exec_time = Nanos(static_cast<Nanos::rep>(nanos));
    }
    if (!in.number(timed)) return std::nullopt;
    if (timed != 0) {
        std::uint64_t nanos = 0;
        if (!in.number(nanos)) return std::nullopt;
        completed.elapsed = Nanos(static_cast<Nanos::rep>(nanos));
    }
    std::uint64_t skipped = 0;
    if (!in.number(skipped) || skipped > 2) return std::nullopt;
    // Fills the outer optional with an empty inner one, meaning skipped without a reason;
    // assigning nullopt would mean not skipped at all.
    if (skipped == 1) completed.skipped.emplace();
    if (skipped == 2) {
        std::string reason;
        if (!in.text(reason)) return std::nullopt;
        // Texts made by the worker live in its own memory; this process keeps its copy.
        completed.skipped = std::optional<std::string_view>{detail::keep_text(reason)};
    }
    if (!in.text(completed.output) || !in.done()) return std::nullopt;
    return completed;
}

void encode_late_stop(const LateThreadStop& stop, std::string& out) {
    put(out, stop.id);
    put(out, late_stop_kind);
    put(out, stop.message);
}

std::optional<LateThreadStop> decode_late_stop(std::string_view bytes) {
    Reader in(bytes);
    LateThreadStop stop;
    std::uint64_t kind = 0;
    if (!in.number(stop.id) || !in.number(kind) || kind != late_stop_kind || !in.text(stop.message) || !in.done()) {
        return std::nullopt;
    }
    return stop;
}

}  // namespace brimlet::harness
