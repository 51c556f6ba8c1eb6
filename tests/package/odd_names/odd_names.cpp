// A check program whose names hold what CMake code, lists and command lines treat
// specially. Its registry is written out by hand, since the declaration macros take
// identifiers only.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <brimlet/fatal_stop.hpp>
#include <brimlet/check.hpp>

namespace {

void passes() {}

// Passes whether or not it was meant to run, so only a caller that looks for this text in the
// output learns anything from it.
void prints_a_marker() { std::cout << "extra arguments reached the check\n"; }

void reads_the_environment() {
    const char* first = std::getenv("ODD_FIRST");
    const char* second = std::getenv("ODD_SECOND");
    // The null tests come first because a string_view must not be built from a null pointer.
    if (first == nullptr || std::string_view{first} != "1" || second == nullptr || std::string_view{second} != "two") {
        brimlet::fatal_stop("ODD_FIRST and ODD_SECOND are not 1 and two");
    }
}

void runs_in_its_folder() {
    // The relative path is resolved against the working directory of the process, so the check
    // passes only when started where marker.txt lies.
    if (!std::filesystem::exists("marker.txt")) brimlet::fatal_stop("marker.txt is not in the working directory");
}

void fails_on_purpose() { brimlet::fatal_stop("this check fails on purpose"); }

// Takes a Bencher because it is wrapped by bench_fn, not check_fn; the empty body leaves nothing
// to measure.
void measures(brimlet::Bencher&) {}

// The kind is Unit for the benchmark too, so only the wrapped function tells it from the checks.
brimlet::CheckDescriptor check(std::string_view name, brimlet::CheckFunction function) {
    brimlet::CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = "odd_names";
    descriptor.kind = brimlet::CheckKind::Unit;
    descriptor.function = function;
    return descriptor;
}

}  // namespace

// A new entry has to go in at its place in byte order: "$" is 0x24, "-" 0x2D and "[" 0x5B, all
// before the lower-case letters.
int main() {
    // Sorted byte by byte, as the harness expects of a registry.
    const brimlet::CheckDescriptor registry[] = {
        check("$dollar ${brace} back\\slash", brimlet::check_fn<passes>),
        check("-starts like an option", brimlet::check_fn<passes>),
        check("[brackets] ]=] [==[ unbalanced [", brimlet::check_fn<passes>),
        check("bench: measured once", brimlet::bench_fn<measures>),
        check("fails_on_purpose", brimlet::check_fn<fails_on_purpose>),
        check("namespace::nested::name", brimlet::check_fn<passes>),
        check("prints_a_marker", brimlet::check_fn<prints_a_marker>),
        check("quotes \"double\" and 'single'", brimlet::check_fn<passes>),
        check("reads_the_environment", brimlet::check_fn<reads_the_environment>),
        check("runs_in_its_folder", brimlet::check_fn<runs_in_its_folder>),
        check("semi;colon;s", brimlet::check_fn<passes>),
        check("tricky: test", brimlet::check_fn<passes>),
        check("with spaces  inside", brimlet::check_fn<passes>),
    };
    brimlet::run_static_checks(registry);
}
