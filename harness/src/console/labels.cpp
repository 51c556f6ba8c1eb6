/*
 * Builds the label that precedes a check's result and settles two choices for a run: whether to
 * colour, and how wide to fill names. The width from `name_width_of` is what callers pass back as
 * `name_width`, and only names marked PadRight are filled to it.
 */
#include "console/labels.hpp"

#include <optional>
#include <string_view>
#include <variant>

namespace brimlet::harness {
namespace {

std::optional<std::string_view> mode_word(const SelectedCheck& check) {
    // Tested first, so an ignored should-panic check gets a label without a mode word.
    if (check.ignored()) return std::nullopt;
    const CheckDescriptor& descriptor = *check.descriptor;
    if (descriptor.should_panic.mode != ShouldPanic::Mode::No) return "should panic";
    if (descriptor.expects_compile_failure) return "compile fail";
    if (descriptor.compile_only) return "compile";
    return std::nullopt;
}

void append_filled_name(std::string& text, const SelectedCheck& check, std::size_t name_width) {
    const std::size_t start = text.size();
    text += check.descriptor->name;
    // Counted from `start` because `text` may already hold "test ": with a width of 10, a name of
    // 4 bytes gets 6 spaces whatever stands before it.
    if (check.fill == NameFill::PadRight && text.size() - start < name_width) text.resize(start + name_width, ' ');
}

}  // namespace

std::string filled_name(const SelectedCheck& check, std::size_t name_width) {
    std::string name;
    append_filled_name(name, check, name_width);
    return name;
}

IoStatus write_check_label(ConsoleOutput& out, const SelectedCheck& check, std::size_t name_width,
                           std::string& scratch) {
    std::string& label = scratch;
    label.assign("test ");
    append_filled_name(label, check, name_width);
    if (const auto mode = mode_word(check)) {
        label += " - ";
        label += *mode;
    }
    label += " ... ";
    return out.write_plain(label);
}

bool use_color_for(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept {
    switch (choice) {
        case ColorChoice::Always: return true;
        case ColorChoice::Never: return false;
        case ColorChoice::Auto: break;
    }
    return !no_capture && stdout_is_terminal;
}

std::size_t name_width_of(std::span<const CheckDescriptor> registry) noexcept {
    // Other checks rank as 0, so a long ordinary name cannot widen the benchmark column: a 5-byte
    // benchmark beats a 40-byte unit check.
    const auto key = [](const CheckDescriptor& d) -> std::size_t {
        return std::holds_alternative<BenchFn>(d.function) ? d.name.size() : 0;
    };
    const CheckDescriptor* widest = nullptr;
    for (const CheckDescriptor& entry : registry) {
        // `>=` so that the last of equal keys wins.
        if (!widest || key(entry) >= key(*widest)) widest = &entry;
    }
    return widest ? widest->name.size() : 0;
}

}  // namespace brimlet::harness
