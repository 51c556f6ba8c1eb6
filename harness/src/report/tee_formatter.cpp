/*
 * Forwards each run event to two formatters in a fixed order, the console first. An error from the
 * console returns at once, so the copy doesn't receive that event; an error from the copy comes
 * after the console has handled it. Listing events bypass the copy.
 */
#include "report/tee_formatter.hpp"

namespace brimlet::harness {

IoStatus TeeFormatter::run_started(std::uint64_t count, std::optional<std::uint64_t> seed) {
    if (auto error = console_->run_started(count, seed)) return error;
    return copy_->run_started(count, seed);
}

IoStatus TeeFormatter::check_started(const SelectedCheck& check) {
    if (auto error = console_->check_started(check)) return error;
    return copy_->check_started(check);
}

IoStatus TeeFormatter::check_timed_out(const SelectedCheck& check) {
    if (auto error = console_->check_timed_out(check)) return error;
    return copy_->check_timed_out(check);
}

IoStatus TeeFormatter::check_finished(const CompletedCheck& completed, const RunState& state) {
    if (auto error = console_->check_finished(completed, state)) return error;
    return copy_->check_finished(completed, state);
}

Result<bool> TeeFormatter::run_finished(const RunState& state) {
    Result<bool> passed = console_->run_finished(state);
    if (!passed.ok()) return passed;
    // The copy's verdict is dropped and only its error counts, so the result is the console's
    // answer whenever both finish without an error.
    if (Result<bool> copied = copy_->run_finished(state); !copied.ok()) return copied.error();
    return passed;
}

IoStatus TeeFormatter::discovery_started() { return console_->discovery_started(); }

IoStatus TeeFormatter::check_discovered(const CheckDescriptor& descriptor, std::string_view type_word) {
    return console_->check_discovered(descriptor, type_word);
}

IoStatus TeeFormatter::discovery_finished(const DiscoveryCounts& counts) {
    return console_->discovery_finished(counts);
}

}  // namespace brimlet::harness
