#!/usr/bin/env python3
"""Whole-program benchmark: check programs on the harness beside the floor programs
that show the limit of the design, with medians of wall time and peak memory.

Build first (Release):
    cmake --preset bench && cmake --build --preset bench
then run:
    bench/run.py [--build-dir build/bench] [--repeat 5] [--quick]

Each harness run and its floor run are interleaved, so that a busy machine slows both
alike. bench_measure starts every program and takes its wall time (fork to reaped), its
peak resident size and its CPU time as wait4(2) reports them; a small parent keeps the
peak of the script itself out of the figure.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

BURN_US = 2000  # CPU each check of the busy workload burns (bench/CMakeLists.txt)

WORKLOADS = [
    # name, program, number of checks, CPU per check in microseconds
    ("trivial 1k", "bench_trivial_1000", 1000, 0),
    ("trivial 10k", "bench_trivial_10000", 10000, 0),
    ("trivial 100k", "bench_trivial_100000", 100000, 0),
    ("cpu 1k x 2ms", "bench_cpu_1000", 1000, BURN_US),
]

UNSTABLE = ["-Z", "unstable-options"]
CONFIGS = [
    # name, arguments, serial (the floor then runs one thread at a time)
    ("default", [], False),
    ("--test-threads=1", ["--test-threads=1"], True),
    ("-q", ["-q"], False),
    ("json", UNSTABLE + ["--format", "json"], False),
    ("junit", UNSTABLE + ["--format", "junit"], False),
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

    def run(self, program, args, target):
        """Runs one program to its end; returns (wall seconds, peak KiB, CPU seconds)."""
        output = os.devnull if target == "/dev/null" else self.out_file
        measured = subprocess.run(
            [os.path.join(self.bin_dir, "bench_measure"), output, os.path.join(self.bin_dir, program)] + args,
            env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True)
        wall, peak, cpu, status = measured.stdout.split()
        if status != "0":
            sys.exit(f"{program} {' '.join(args)} ended with status {status}")
        return float(wall), int(peak), float(cpu)


def median_of(samples, index):
    return statistics.median(sample[index] for sample in samples)


def command_text(program, args, target):
    shown = "file" if target == "file" else "/dev/null"
    return " ".join(["bin/" + program] + args + [">", shown])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench"))
    parser.add_argument("--repeat", type=int, default=5, help="runs per measurement (default 5)")
    parser.add_argument("--quick", action="store_true", help="default options to /dev/null only")
    parser.add_argument("--workload", action="append", help="only these workloads (e.g. 'trivial 10k'); repeatable")
    parser.add_argument("--options", action="append", help="only these option sets (e.g. junit); repeatable")
    options = parser.parse_args()

    bin_dir = os.path.join(options.build_dir, "bin")
    processors = len(os.sched_getaffinity(0))
    load = os.getloadavg()[0]
    print(f"processors usable: {processors}; load average at start: {load:.1f}; runs per figure: {options.repeat}")
    print("wall = median seconds, rss = median peak MiB; floor = thread floor at the same concurrency")
    print()

    with tempfile.TemporaryDirectory() as scratch:
        runner = Runner(bin_dir, os.path.join(scratch, "report"))
        targets = ["/dev/null"] if options.quick else ["/dev/null", "file"]
        configs = CONFIGS[:1] if options.quick else CONFIGS
        if options.options:
            configs = [config for config in configs if config[0] in options.options]
        workloads = [w for w in WORKLOADS if not options.workload or w[0] in options.workload]
        default_walls = {}

        header = (f"{'workload':<14} {'options':<17} {'output':<9} {'wall':>7} {'floor':>7} {'ratio':>6}"
                  f" {'rss':>7} {'floor':>7} {'limit':>7} {'ratio':>6}")
        print(header)
        print("-" * len(header))
        commands = []
        for name, program, count, burn_us in workloads:
            for config, args, serial in configs:
                for target in targets:
                    threads = 1 if serial else processors
                    floor_args = [str(count), str(threads), str(burn_us)]
                    harness, floor = [], []
                    for _ in range(options.repeat):
                        harness.append(runner.run(program, args, target))
                        floor.append(runner.run("bench_floor_threads", floor_args, target))
                    commands.append(command_text(program, args, target))
                    commands.append(command_text("bench_floor_threads", floor_args, target))
                    wall, floor_wall = median_of(harness, 0), median_of(floor, 0)
                    rss, floor_rss = median_of(harness, 1) / 1024, median_of(floor, 1) / 1024
                    # Memory target: twice the floor plus 64 bytes per check.
                    limit = 2 * floor_rss + 64 * count / (1024 * 1024)
                    print(f"{name:<14} {config:<17} {target:<9} {wall:7.3f} {floor_wall:7.3f} "
                          f"{wall / floor_wall:6.2f} {rss:7.1f} {floor_rss:7.1f} {limit:7.1f} {rss / limit:6.2f}")
                    if burn_us and not serial:
                        ideal = count * burn_us / 1e6 / processors
                        cpu = median_of(harness, 2)
                        print(f"{'':<14} ideal (serial work {count * burn_us / 1e6:.2f} s / {processors}) = "
                              f"{ideal:.3f} s; wall/ideal = {wall / ideal:.2f}; "
                              f"floor/ideal = {floor_wall / ideal:.2f}; harness CPU {cpu:.2f} s")
                    if config == "default":
                        default_walls[(name, target)] = wall
                sys.stdout.flush()

            write_floor = [runner.run("bench_floor_write", [str(count)], "/dev/null") for _ in range(options.repeat)]
            commands.append(command_text("bench_floor_write", [str(count)], "/dev/null"))
            print(f"{name:<14} {'(write floor)':<17} {'/dev/null':<9} {median_of(write_floor, 0):7.3f} "
                  f"{'':>7} {'':>6} {median_of(write_floor, 1) / 1024:7.1f}")

        print()
        for target in targets:
            if ("trivial 10k", target) in default_walls and ("trivial 100k", target) in default_walls:
                growth = default_walls[("trivial 100k", target)] / default_walls[("trivial 10k", target)]
                print(f"growth, default options to {target}: wall(100k) / wall(10k) = {growth:.2f}")

        small = []
        floor = []
        for _ in range(max(options.repeat, 60)):
            small.append(runner.run("scheduler_tests", [], "/dev/null"))
            floor.append(runner.run("bench_floor_three_threads", [], "/dev/null"))
        commands.append(command_text("scheduler_tests", [], "/dev/null"))
        commands.append(command_text("bench_floor_three_threads", [], "/dev/null"))
        wall, floor_wall = median_of(small, 0), median_of(floor, 0)
        print(f"scheduler_tests, default options (median of {len(small)}): {wall * 1000:.2f} ms, {median_of(small, 1) / 1024:.1f} MiB; "
              f"empty program + 3 threads: {floor_wall * 1000:.2f} ms, {median_of(floor, 1) / 1024:.1f} MiB; "
              f"ratio {wall / floor_wall:.2f}")
        print(f"load average at end: {os.getloadavg()[0]:.1f}")
        print()
        print("commands (run from the build folder, environment: PATH, BRIMLET_TEST_UNSTABLE=1"
              + (", TERM" if "TERM" in runner.env else "") + "):")
        for command in dict.fromkeys(commands):
            print("  " + command)


if __name__ == "__main__":
    main()
