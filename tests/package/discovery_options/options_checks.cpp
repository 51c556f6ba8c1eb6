// Checks for the discovery options: two that pass, one declared ignored, one that ends
// ignored only when it runs (the tests get OPTIONS_SKIP_AT_RUN, the listing does not),
// and one that the filter leaves out.
#include <cstdlib>
#include <string_view>

#include <brimlet/check.hpp>

namespace {

void passes() {}

brimlet::CheckDescriptor check(std::string_view name) {
    brimlet::CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = "options_checks.cpp";
    descriptor.start_line = 1;
    descriptor.kind = brimlet::CheckKind::Unit;
    descriptor.function = brimlet::check_fn<passes>;
    return descriptor;
}

brimlet::CheckDescriptor ignored(brimlet::CheckDescriptor descriptor, std::string_view why) {
    descriptor.ignore = true;
    descriptor.ignore_message = why;
    return descriptor;
}

}  // namespace

int main() {
    const bool skip_at_run = std::getenv("OPTIONS_SKIP_AT_RUN") != nullptr;
    brimlet::CheckDescriptor at_run = check("check_skipped_at_run");
    if (skip_at_run) at_run = ignored(at_run, "skipped while it ran");
    // Sorted byte by byte, as the harness expects of a registry.
    const brimlet::CheckDescriptor registry[] = {
        check("check_alpha"),
        check("check_beta"),
        ignored(check("check_ignored"), "declared ignored"),
        at_run,
        check("other_left_out"),
    };
    brimlet::run_static_checks(registry);
}
