// A check program for the end-to-end tests of the harness: checks that pass, fail in
// every way, print, start threads, wait on each other, run slowly, and a benchmark.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <brimlet/capture.hpp>
#include <brimlet/fatal_stop.hpp>
#include <brimlet/assert.hpp>
#include <brimlet/bench.hpp>
#include <brimlet/check.hpp>
#include "run/entry.hpp"

using brimlet::assert_equal;
using brimlet::fatal_stop;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Has no output and no failure, so a report of it holds nothing but the pass itself.
void passes_quietly() {}

void prints_and_passes() {
    std::cout << "a line on stdout\n";
    std::cerr << "a line on stderr\n";
    // The text ends without a line feed, so nothing in this check closes the last line of its
    // output.
    brimlet::print("printed without a line feed");
}

void fails_assertion() {
    std::cout << "about to compare\n";
    // Compares 4 with 5, so it fails. Both sides are std::uint64_t, which keeps signed and
    // unsigned values from mixing.
    assert_equal(std::uint64_t{2} + 2, std::uint64_t{5});
}

// Fails through its return value; nothing is thrown and no assertion runs.
brimlet::CheckResult fails_with_result() { return brimlet::CheckResult::failure("the disk is on fire"); }

// Fails by an int status of 3, the third return type, beside void and CheckResult, that check_fn
// has to accept.
int returns_nonzero_status() { return 3; }

// The registry asks for "expected stop", which stands at the end of this message, so a match on
// the beginning or the whole text would not do.
void should_panic_passes() { fatal_stop("boom: the expected stop"); }

// The registry asks for "boom", which this message lacks, so the stop happens but with the wrong
// text. The quotes also need escaping in formats that quote strings.
void should_panic_wrong_message() { fatal_stop("something \"else\" entirely"); }

// Registered with ShouldPanic::yes(), so returning normally is what makes it fail.
void should_panic_but_returns() {}

void throws_runtime_error() { throw std::runtime_error("not a fatal stop"); }

// Output that report formats must carry without breaking: markup, quotes, tabs, control
// bytes, invalid UTF-8 and the opener of a CDATA section right before a line feed.
void prints_hostile_output() {
    std::cout << "]]> and <?xml and \"quotes\" and\ttabs\n";
    // The s suffix makes this a std::string that knows its length. As a plain literal the output
    // would end at the \0 and lose the escape byte after it.
    std::cout << "bell \a nul \0 escape \x1b done\n"s;
    // The bytes ff and fe occur nowhere in UTF-8, and c3 opens a two-byte sequence that "(" cannot
    // complete.
    std::cout << "bad utf-8: \xff\xfe \xc3( end\n";
    std::cout << "<![CDATA[\nlast line";
    fatal_stop("stopped after printing");
}

void ignored_plain() { std::abort(); }

void ignored_with_reason() { std::abort(); }

void spawns_printing_threads() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each line is
        // joined into one string first, so it is written by a single insertion; the order of the
        // three lines is open.
        threads.push_back(brimlet::spawn_captured([i] { std::cout << "from helper thread " + std::to_string(i) + "\n"; }));
    }
    // Joining comes before the last print, so "helpers done" follows all helper lines. A
    // std::thread destroyed while still joinable would terminate the process.
    for (auto& thread : threads) thread.join();
    std::cout << "helpers done\n";
}

void stops_in_spawned_thread() {
    std::cout << "before the helper stops\n";
    brimlet::spawn_captured([] { fatal_stop("the helper thread stopped"); }).join();
}

// The two rendezvous checks pass only when they run at the same time.
std::atomic<int> arrived{0};

// Both rendezvous entries use this function and share the counter, which is never reset. Run
// together, they bring it to 2 and both return. Run one after the other in one process, the first
// counts 1 and stops after 5 seconds; the second then counts 2 and returns at once.
void wait_for_partner() {
    arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (arrived.load() < 2) {
        if (std::chrono::steady_clock::now() > give_up) fatal_stop("the partner check never ran");
        std::this_thread::sleep_for(1ms);
    }
}

void slow_check() {
    const char* ms = std::getenv("FIXTURE_SLOW_MS");
    // Sleeps 300 ms when the variable is unset. atoi gives 0 for text that is not a number, so
    // such a value means no delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 300));
}

// A stop raised while the first one unwinds cannot be caught: the process aborts.
struct StopsWhenDestroyed {
    // Destructors are noexcept by default, so without noexcept(false) a stop leaving this one
    // would end the process even when no other stop was unwinding.
    ~StopsWhenDestroyed() noexcept(false) { fatal_stop("a second stop while the first unwinds"); }
};

void unwinding_stop_aborts() {
    std::cout << "captured before the stops\n";
    // Must be constructed before the stop below, since unwinding destroys only objects that
    // already exist.
    StopsWhenDestroyed guard;
    fatal_stop("the first stop");
}

void bench_sum_of_squares(brimlet::Bencher& bencher) {
    // 8 bytes for each of the 64 values summed, 512 per iteration.
    bencher.set_bytes(8 * 64);
    bencher.iter([] {
        std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < 64; ++i) sum += i * i;
        // Returning the sum hands it to iter; a loop whose result nobody uses may be removed by
        // the compiler.
        return sum;
    });
}

constexpr std::string_view here = "harness/tests/e2e/fixture_checks";

// Builds a plain unit check that the two helpers below can then modify. Entries that give no line
// get 0 for both start and end.
constexpr brimlet::CheckDescriptor check(std::string_view name, brimlet::CheckFunction function,
                                         std::uint64_t line = 0) {
    brimlet::CheckDescriptor d;
    d.name = name;
    d.source_path = here;
    d.start_line = line;
    d.start_col = 1;
    d.end_line = line;
    // The end column follows from the length of the name: "slow_check" has 10 characters, so it
    // runs from column 1 to 11.
    d.end_col = 1 + name.size();
    d.kind = brimlet::CheckKind::Unit;
    d.function = function;
    return d;
}

// Works on its own copy of the descriptor and returns it, so it can wrap a check(...) call inside
// the registry's initialiser.
constexpr brimlet::CheckDescriptor with_panic(brimlet::CheckDescriptor d, brimlet::ShouldPanic mode) {
    d.should_panic = mode;
    return d;
}

// std::nullopt marks a check as ignored without a reason; a text is kept as the reason.
constexpr brimlet::CheckDescriptor ignored(brimlet::CheckDescriptor d, std::optional<std::string_view> why) {
    d.ignore = true;
    d.ignore_message = why;
    return d;
}

// Sorted by name, as the harness expects.
const brimlet::CheckDescriptor registry[] = {
    check("bench_sum_of_squares", brimlet::bench_fn<bench_sum_of_squares>),
    check("fails_assertion", brimlet::check_fn<fails_assertion>),
    check("fails_with_result", brimlet::check_fn<fails_with_result>),
    ignored(check("ignored_plain", brimlet::check_fn<ignored_plain>), std::nullopt),
    ignored(check("ignored_with_reason", brimlet::check_fn<ignored_with_reason>), "needs a network"),
    check("passes_quietly", brimlet::check_fn<passes_quietly>),
    check("prints_and_passes", brimlet::check_fn<prints_and_passes>),
    check("prints_hostile_output", brimlet::check_fn<prints_hostile_output>),
    check("rendezvous_left", brimlet::check_fn<wait_for_partner>),
    check("rendezvous_right", brimlet::check_fn<wait_for_partner>),
    check("returns_nonzero_status", brimlet::check_fn<returns_nonzero_status>),
    with_panic(check("should_panic_but_returns", brimlet::check_fn<should_panic_but_returns>, 37),
               brimlet::ShouldPanic::yes()),
    with_panic(check("should_panic_passes", brimlet::check_fn<should_panic_passes>),
               brimlet::ShouldPanic::with_message("expected stop")),
    with_panic(check("should_panic_wrong_message", brimlet::check_fn<should_panic_wrong_message>),
               brimlet::ShouldPanic::with_message("boom")),
    check("slow_check", brimlet::check_fn<slow_check>),
    check("spawns_printing_threads", brimlet::check_fn<spawns_printing_threads>),
    check("stops_in_spawned_thread", brimlet::check_fn<stops_in_spawned_thread>),
    check("throws_runtime_error", brimlet::check_fn<throws_runtime_error>, 50),
    check("unwinding_stop_aborts", brimlet::check_fn<unwinding_stop_aborts>),
};

}  // namespace

int main(int argc, char** argv) {
    // The notice period is a constant of the product; only this test program shortens
    // it, through the harness's internal entry.
    brimlet::harness::EntrySettings settings;
    // When the variable is unset the default of EntrySettings stays in force.
    if (const char* ms = std::getenv("FIXTURE_NOTICE_MS")) settings.loop.notice_after = std::chrono::milliseconds(std::atoi(ms));
    return brimlet::harness::run_harness(std::vector<std::string>(argv, argv + argc), registry, settings);
}
