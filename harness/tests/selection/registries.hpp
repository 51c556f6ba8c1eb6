/*
 * Builds the two fixed registries that the selection and listing tests run on. Small factories
 * make a descriptor, and the wrapping ones take a descriptor by value and return it changed, so
 * traits nest in one expression. Tests refer to entries of `mixed_registry` by index and expect
 * exact counts, so adding or moving an entry changes their expected results.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <brimlet/check.hpp>
#include "outcome/outcome.hpp"

namespace brimlet::harness::testing_registries {

inline CheckResult passes() { return CheckResult::success(); }
inline CheckResult measures(Bencher&) { return CheckResult::success(); }

inline CheckDescriptor program_check(std::string_view name) {
    CheckDescriptor check;
    check.name = name;
    check.source_path = "crates/service/tests/scheduler_tests";
    check.kind = CheckKind::Integration;
    check.function = &passes;
    return check;
}

// The registry of the check program.
inline const std::array<CheckDescriptor, 3> program_registry{
    program_check("scheduler_backoff_grows_delay_with_caps"),
    program_check("scheduler_tests_adapts_interval_and_runtime_exposes_sync_health"),
    program_check("sync_status_policy_only_marks_stale_after_12_hours"),
};

inline CheckDescriptor plain(std::string_view name) {
    CheckDescriptor check;
    check.name = name;
    check.kind = CheckKind::Unit;
    check.function = &passes;
    return check;
}

// Only the function differs from a plain check: one that takes a Bencher makes the entry a
// benchmark, while `kind` stays Unit.
inline CheckDescriptor bench(std::string_view name) {
    CheckDescriptor check = plain(name);
    check.function = &measures;
    return check;
}

// Without a message the entry is still ignored, just with no reason attached.
inline CheckDescriptor ignored(CheckDescriptor check, std::optional<std::string_view> message = std::nullopt) {
    check.ignore = true;
    check.ignore_message = message;
    return check;
}

inline CheckDescriptor panicking(CheckDescriptor check, ShouldPanic mode) {
    check.should_panic = mode;
    return check;
}

// Every kind of entry selection tells apart, sorted by name like a real registry.
inline const std::vector<CheckDescriptor> mixed_registry{
    plain("alpha_plain"),
    bench("bench_decode"),
    ignored(bench("bench_encode_ignored")),
    ignored(plain("ignored_flaky"), "flaky on loaded machines"),
    ignored(plain("ignored_slow")),
    ignored(panicking(plain("ignored_that_panics"), ShouldPanic::yes())),
    panicking(plain("panics_plainly"), ShouldPanic::yes()),
    panicking(plain("panics_with_message"), ShouldPanic::with_message("overflow")),
    plain("zeta_plain"),
};

// Keeps order and duplicates, so comparing with an expected list also catches a moved or repeated
// entry.
inline std::vector<std::string> names_of(const std::vector<SelectedCheck>& checks) {
    std::vector<std::string> names;
    for (const SelectedCheck& check : checks) names.emplace_back(check.descriptor->name);
    return names;
}

}  // namespace brimlet::harness::testing_registries
