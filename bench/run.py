#!/usr/bin/env python3
"""Whole-program benchmark: check programs on the harness beside the floor programs
that show the limits of the design, with medians of wall time and peak memory.

Build first (Release):
    cmake --preset bench && cmake --build --preset bench
    (add -DBRIMLET_BENCH_DECLARED_100K=ON to the first for the 100,000 declared checks)
then run:
    bench/run.py [--build-dir build/bench] [--repeat 5] [--quick] [--workload NAME]...

Each harness run and its floor runs are interleaved, so that a busy machine slows all
alike. With the default options every workload is measured against every floor:
    create           one thread per check, all created by the main thread, stacks from
                     the C library (the floor of the design as it stands)
    pooled           the same with stacks from a pool, returned after the join
    parallel         each finishing thread starts the next check's thread
    pooled-parallel  both
    serial           no threads: each check called in turn, one write per line
Other option sets are measured against the create floor only. bench_measure starts
every program and takes its wall time (fork to reaped), its peak resident size and its
CPU time as wait4(2) reports them; a small parent keeps the peak of the script itself
out of the figure.

The machine's state is measured at the start and at the end: the create floor's cost
per thread on 2,000 empty checks (on the machine of docs/performance.md a quiet period
gives 20 to 40 us per thread and a slow one up to ten times that), how long one thread
per processor takes to burn 50 ms each (1.0 x when every processor is free), and the
load average. It calls the machine "slow threads" from 50 us per thread, else "busy"
from 1.25 x on the burn, else "quiet".
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402  (the mixed plan, shared with the generated programs)

BURN_US = 2000  # CPU each check of the busy workload burns (bench/CMakeLists.txt)
MIXED_PLAN = generate.mixed_plan()

WORKLOADS = [
    # name, program, number of checks, CPU per check in microseconds (or "mixed")
    ("trivial 1k", "bench_trivial_1000", 1000, "0"),
    ("trivial 10k", "bench_trivial_10000", 10000, "0"),
    ("trivial 100k", "bench_trivial_100000", 100000, "0"),
    ("cpu 1k x 2ms", "bench_cpu_1000", 1000, str(BURN_US)),
    ("mixed 2k", "bench_mixed_2000", 2000, "mixed"),
    ("declared 10k", "bench_declared_10000", 10000, "0"),
    ("declared 100k", "bench_declared_100000", 100000, "0"),
]
# The program with the same checks made at start-up, whose size and memory a declared
# program is compared with.
GENERATED_TWIN = {"declared 10k": "bench_trivial_10000", "declared 100k": "bench_trivial_100000"}

FLOOR_MODES = ["create", "pooled", "parallel", "pooled-parallel"]
QUIET_US_PER_THREAD = 50  # at or above this, thread starts are slow (see above)
BUSY_BURN = 1.25  # at or above this, other work holds processors: CPU figures are stretched

UNSTABLE = ["-Z", "unstable-options"]
CONFIGS = [
    # name, arguments, serial (the floors then run one thread at a time)
    ("default", [], False),
    ("--test-threads=1", ["--test-threads=1"], True),
    ("-q", ["-q"], False),
    ("json", UNSTABLE + ["--format", "json"], False),
    ("junit", UNSTABLE + ["--format", "junit"], False),
]

# Start-up: the small check program, the same with its C++ runtime linked in, and the
# floors of a start.
STARTUP = [
    ("scheduler_tests", "scheduler_tests", []),
    ("  with static C++ runtime", "bench_scheduler_tests_static_runtime", []),
    ("serial floor, one check", "bench_floor_serial", ["1"]),
    ("empty program + 3 threads", "bench_floor_three_threads", []),
    ("hello world (iostream)", "bench_hello", []),
]


def child_environment():
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "BRIMLET_TEST_UNSTABLE": "1"}
    # The terminal description is looked up at every start; keep the caller's.
    if "TERM" in os.environ:
        env["TERM"] = os.environ["TERM"]
    return env


class Runner:
    def __init__(self, bin_dir, out_file):
        self.bin_dir = bin_dir
        self.out_file = out_file
        self.env = child_environment()
        self.commands = []

    def run(self, program, args, target="/dev/null"):
        """Runs one program to its end; returns (wall seconds, peak KiB, CPU seconds)."""
        output = os.devnull if target == "/dev/null" else self.out_file
        measured = subprocess.run(
            [os.path.join(self.bin_dir, "bench_measure"), output, os.path.join(self.bin_dir, program)] + args,
            env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True)
        wall, peak, cpu, status = measured.stdout.split()
        if status != "0":
            sys.exit(f"{program} {' '.join(args)} ended with status {status}")
        text = command_text(program, args, target)
        if text not in self.commands:
            self.commands.append(text)
        return float(wall), int(peak), float(cpu)

    def text_size(self, program):
        """The size of the program's code and read-only data (text) in bytes, from size(1)."""
        out = subprocess.run(["size", os.path.join(self.bin_dir, program)],
                             capture_output=True, text=True, check=True).stdout
        return int(out.splitlines()[1].split()[0])


def median_of(samples, index):
    return statistics.median(sample[index] for sample in samples)


def command_text(program, args, target):
    shown = "file" if target == "file" else "/dev/null"
    return " ".join(["bin/" + program] + args + [">", shown])


def floor_runs(runner, count, threads, burn, target):
    """One run of every floor; returns {floor name: (wall, peak, cpu)}."""
    runs = {mode: runner.run("bench_floor_threads", [str(count), str(threads), burn, mode], target)
            for mode in FLOOR_MODES}
    runs["serial"] = runner.run("bench_floor_serial", [str(count), burn], target)
    return runs


def machine_state(runner, processors, repeat):
    """The create floor's cost per thread on 2,000 empty checks, and how close one thread
    per processor burning 50 ms each comes to 50 ms (the processors actually free)."""
    count = 2000
    walls = [runner.run("bench_floor_threads", [str(count), str(processors), "0", "create"])[0]
             for _ in range(max(3, repeat))]
    us = statistics.median(walls) / count * 1e6
    burns = [runner.run("bench_floor_threads", [str(processors), str(processors), "50000", "create"])[0]
             for _ in range(max(3, repeat))]
    burn = statistics.median(burns) / 0.05
    state = "slow threads" if us >= QUIET_US_PER_THREAD else "busy" if burn >= BUSY_BURN else "quiet"
    return (f"{state}: create floor {us:.0f} us per thread; {processors} threads burning 50 ms: {burn:.2f} x 50 ms; "
            f"load average {os.getloadavg()[0]:.1f}")


def ideal_seconds(count, burn, processors):
    """The larger of the serial work over the processors and the longest check."""
    if burn == "mixed":
        return max(sum(MIXED_PLAN) / 1e6 / processors, max(MIXED_PLAN) / 1e6), sum(MIXED_PLAN) / 1e6
    return count * int(burn) / 1e6 / processors, count * int(burn) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench"))
    parser.add_argument("--repeat", type=int, default=5, help="runs per measurement (default 5)")
    parser.add_argument("--quick", action="store_true", help="default options to /dev/null only")
    parser.add_argument("--workload", action="append", help="only these workloads (e.g. 'trivial 10k'); repeatable")
    parser.add_argument("--options", action="append", help="only these option sets (e.g. junit); repeatable")
    parser.add_argument("--startup-runs", type=int, default=60, help="runs of each start-up program (default 60)")
    options = parser.parse_args()

    bin_dir = os.path.join(options.build_dir, "bin")
    known = [w[0] for w in WORKLOADS]
    for name in options.workload or []:
        if name not in known:
            sys.exit(f"unknown workload {name!r}; known: {', '.join(known)}")
    workloads = [w for w in WORKLOADS if not options.workload or w[0] in options.workload]
    present = [w for w in workloads if os.path.exists(os.path.join(bin_dir, w[1]))]
    for w in workloads:
        if w not in present:
            if options.workload:
                sys.exit(f"{w[1]} is not built (the 100k declared program needs -DBRIMLET_BENCH_DECLARED_100K=ON)")
            print(f"({w[0]}: {w[1]} not built, skipped)")
    workloads = present

    processors = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as scratch:
        runner = Runner(bin_dir, os.path.join(scratch, "report"))
        print(f"processors usable: {processors}; runs per figure: {options.repeat}")
        print(f"machine at start: {machine_state(runner, processors, options.repeat)}")
        print("wall = median seconds, rss = median peak MiB; ratio = harness / floor; floor = create floor "
              "at the same concurrency; limit = 2 x floor rss + 64 B per check")
        print()

        targets = ["/dev/null"] if options.quick else ["/dev/null", "file"]
        configs = CONFIGS[:1] if options.quick else CONFIGS
        if options.options:
            configs = [config for config in configs if config[0] in options.options]
        default_walls = {}
        peaks = {}

        header = (f"{'workload':<14} {'options':<17} {'output':<9} {'wall':>7} {'floor':>7} {'ratio':>6}"
                  f" {'rss':>7} {'floor':>7} {'limit':>7} {'ratio':>6}")
        print(header)
        print("-" * len(header))
        for name, program, count, burn in workloads:
            for config, args, serial in configs:
                all_floors = config in ("default", "--test-threads=1")
                for target in targets:
                    threads = 1 if serial else processors
                    harness, floors = [], []
                    for _ in range(options.repeat):
                        harness.append(runner.run(program, args, target))
                        if all_floors:
                            floors.append(floor_runs(runner, count, threads, burn, target))
                        else:
                            floors.append({"create": runner.run(
                                "bench_floor_threads", [str(count), str(threads), burn, "create"], target)})
                    wall, rss = median_of(harness, 0), median_of(harness, 1) / 1024
                    floor = {mode: [f[mode] for f in floors] for mode in floors[0]}
                    floor_wall = {mode: median_of(runs, 0) for mode, runs in floor.items()}
                    floor_rss = median_of(floor["create"], 1) / 1024
                    limit = 2 * floor_rss + 64 * count / (1024 * 1024)
                    print(f"{name:<14} {config:<17} {target:<9} {wall:7.3f} {floor_wall['create']:7.3f} "
                          f"{wall / floor_wall['create']:6.2f} {rss:7.1f} {floor_rss:7.1f} {limit:7.1f} "
                          f"{rss / limit:6.2f}")
                    if len(floor_wall) > 1:
                        shown = "; ".join(f"{mode} {w:.3f} ({wall / w:.2f})" for mode, w in floor_wall.items())
                        print(f"{'':<14} floors (harness / floor): {shown}")
                    if burn != "0" and not serial:
                        ideal, work = ideal_seconds(count, burn, processors)
                        cpu = median_of(harness, 2)
                        against = "; ".join(f"{mode} {w / ideal:.2f}" for mode, w in floor_wall.items())
                        print(f"{'':<14} ideal max(work {work:.2f} s / {processors}, longest check) = "
                              f"{ideal:.3f} s; harness / ideal = {wall / ideal:.2f}; floor / ideal: {against}; "
                              f"harness CPU {cpu:.2f} s")
                    if config == "default":
                        default_walls[(name, target)] = wall
                        peaks[name] = rss
                sys.stdout.flush()
            if name in GENERATED_TWIN and name in peaks:
                twin = GENERATED_TWIN[name]
                twin_runs = [runner.run(twin, []) for _ in range(options.repeat)]
                twin_rss = median_of(twin_runs, 1) / 1024
                code, twin_code = runner.text_size(program), runner.text_size(twin)
                print(f"{'':<14} declared: peak {peaks[name]:.1f} MiB against {twin_rss:.1f} MiB for the same "
                      f"checks made at start-up ({(peaks[name] - twin_rss) * 1048576 / count:.0f} B per check); "
                      f"text {code / 1048576:.2f} MiB against {twin_code / 1048576:.2f} "
                      f"({(code - twin_code) / count:.0f} B per check)")

        print()
        for target in targets:
            if ("trivial 10k", target) in default_walls and ("trivial 100k", target) in default_walls:
                growth = default_walls[("trivial 100k", target)] / default_walls[("trivial 10k", target)]
                print(f"growth, default options to {target}: wall(100k) / wall(10k) = {growth:.2f}")

        samples = {label: [] for label, _, _ in STARTUP}
        for _ in range(max(options.repeat, options.startup_runs)):
            for label, program, args in STARTUP:
                samples[label].append(runner.run(program, args))
        first = median_of(samples[STARTUP[0][0]], 0)
        print(f"start-up, default options, median of {len(samples[STARTUP[0][0]])} runs each "
              f"(ratio = scheduler_tests / program):")
        for label, _, _ in STARTUP:
            wall = median_of(samples[label], 0)
            print(f"  {label:<28} {wall * 1000:6.2f} ms {median_of(samples[label], 1) / 1024:5.1f} MiB  "
                  f"ratio {first / wall:.2f}")

        print(f"machine at end: {machine_state(runner, processors, options.repeat)}")
        print()
        print("commands (run from the build folder, environment: PATH, BRIMLET_TEST_UNSTABLE=1"
              + (", TERM" if "TERM" in runner.env else "") + "):")
        for command in runner.commands:
            print("  " + command)


if __name__ == "__main__":
    main()
