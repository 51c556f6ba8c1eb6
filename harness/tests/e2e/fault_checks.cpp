// A check program for the fault tests: its registry is made at start-up from the
// environment, so one program serves runs of a handful of checks and of thousands.
//
//   FAULT_TRIVIAL=N          N checks trivial_NNNNN that return at once
//   FAULT_PRINTERS=N         N checks prints_NNNN that print FAULT_PRINT_KIB KiB (default
//                            256) from FAULT_PRINT_THREADS threads of their own (default 4)
//   FAULT_PRINTERS_FAIL=1    the printers stop after printing, so their output is shown
//   FAULT_DETACHED=N         N checks detached_NNN that leave a thread printing behind
//   FAULT_REFUSE_THREADS=    eagain (every check thread refused for a thread limit),
//                            alternate (every other one), eperm (refused for another reason)
//
// Besides these there are always `fails` (an assertion failure) and `passes`.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include <brimlet/assert.hpp>
#include <brimlet/thread_identity.hpp>
#include <brimlet/check.hpp>
#include "run/entry.hpp"

using brimlet::assert_equal;
using namespace std::chrono_literals;

namespace {

std::size_t setting(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : fallback;
}

void passes() {}

void fails() { assert_equal(1 + 1, 3); }

// Every line names its check, its thread and its place, padded with dots to 1 KiB, so
// the test can tell a lost, doubled, misplaced or torn line from the output alone. Long
// lines keep the number of writes, and so the time under the sanitizers, modest.
constexpr std::size_t line_bytes = 1024;

std::string printed_line(std::string_view check, std::size_t thread, std::size_t line) {
    std::string text(check);
    text += " thread " + std::to_string(thread) + " line " + std::to_string(line) + " ";
    text.resize(line_bytes - 1, '.');
    text += '\n';
    return text;
}

void prints_a_lot() {
    const std::size_t threads = std::max<std::size_t>(setting("FAULT_PRINT_THREADS", 4), 1);
    const std::size_t lines = setting("FAULT_PRINT_KIB", 256) * 1024 / line_bytes / threads;
    // A check thread carries its check's name, so the lines can say whose they are.
    const std::string name{brimlet::current_thread_name()};
    std::vector<std::thread> printers;
    for (std::size_t t = 0; t < threads; ++t) {
        printers.push_back(brimlet::spawn_captured([name, t, lines] {
            for (std::size_t line = 0; line < lines; ++line) std::cout << printed_line(name, t, line);
        }));
    }
    for (std::thread& printer : printers) printer.join();
    if (setting("FAULT_PRINTERS_FAIL", 0) != 0) brimlet::fatal_stop("printed everything");
}

// The thread goes on printing after its check has returned and been reported, until
// the process ends; once its check's output has been taken, its lines go to standard
// error.
void leaves_a_thread_behind() {
    brimlet::spawn_captured([] {
        for (std::size_t line = 0;; ++line) {
            std::cout << "still printing, line " << line << '\n';
            std::this_thread::sleep_for(100us);
        }
    }).detach();
}

// The names live as long as the process, as a static registry's would: checks that a
// run abandons (after an output error, say) still read their names while it exits.
std::vector<std::string>& names = *new std::vector<std::string>;

brimlet::CheckDescriptor check(std::string_view name, brimlet::CheckFn function) {
    brimlet::CheckDescriptor d;
    d.name = name;
    d.source_path = "harness/tests/e2e/fault_checks";
    d.start_line = 1;
    d.start_col = 1;
    d.end_line = 1;
    d.end_col = 1 + name.size();
    d.kind = brimlet::CheckKind::Unit;
    d.function = function;
    return d;
}

std::string numbered(std::string_view prefix, std::size_t i, std::size_t width) {
    std::string digits = std::to_string(i);
    return std::string(prefix) + std::string(width - std::min(width, digits.size()), '0') + digits;
}

std::vector<brimlet::CheckDescriptor> make_registry() {
    const std::size_t trivial = setting("FAULT_TRIVIAL", 0);
    const std::size_t printers = setting("FAULT_PRINTERS", 0);
    const std::size_t detached = setting("FAULT_DETACHED", 0);
    names.reserve(trivial + printers + detached);
    std::vector<brimlet::CheckDescriptor> registry{check("fails", brimlet::check_fn<fails>),
                                                   check("passes", brimlet::check_fn<passes>)};
    for (std::size_t i = 0; i < trivial; ++i) {
        registry.push_back(check(names.emplace_back(numbered("trivial_", i, 5)), brimlet::check_fn<passes>));
    }
    for (std::size_t i = 0; i < printers; ++i) {
        registry.push_back(check(names.emplace_back(numbered("prints_", i, 4)), brimlet::check_fn<prints_a_lot>));
    }
    for (std::size_t i = 0; i < detached; ++i) {
        registry.push_back(
            check(names.emplace_back(numbered("detached_", i, 3)), brimlet::check_fn<leaves_a_thread_behind>));
    }
    std::sort(registry.begin(), registry.end(),
              [](const brimlet::CheckDescriptor& a, const brimlet::CheckDescriptor& b) { return a.name < b.name; });
    return registry;
}

// Never destroyed, as a static registry is not: checks that a run abandons still read
// their descriptors while the process exits.
const std::vector<brimlet::CheckDescriptor>* registry = nullptr;

// Thread starters that refuse as a system at its limits would.
std::atomic<unsigned> thread_requests{0};

int refuse_for_limit(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

int refuse_every_other(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (thread_requests.fetch_add(1) % 2 == 1) return EAGAIN;
    return pthread_create(thread, attributes, start, argument);
}

int refuse_not_permitted(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EPERM; }

}  // namespace

int main(int argc, char** argv) {
    registry = new std::vector<brimlet::CheckDescriptor>(make_registry());
    brimlet::harness::EntrySettings settings;
    const std::string refuse = std::getenv("FAULT_REFUSE_THREADS") != nullptr ? std::getenv("FAULT_REFUSE_THREADS") : "";
    if (refuse == "eagain") settings.loop.create = &refuse_for_limit;
    if (refuse == "alternate") settings.loop.create = &refuse_every_other;
    if (refuse == "eperm") settings.loop.create = &refuse_not_permitted;
    return brimlet::harness::run_harness(std::vector<std::string>(argv, argv + argc), *registry, settings);
}
