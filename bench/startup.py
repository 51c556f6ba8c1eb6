#!/usr/bin/env python3
"""Start-up study: what the small check program spends before and around its three
checks, shown by variants that each leave one cost out.

    bench/startup.py [--build-dir build/bench] [--runs 300] [--only TEXT] [--against PROGRAM]

Every variant runs --runs times, interleaved round by round in an order shuffled anew
each round (in a fixed order a variant's place in the round moves its time by a few
tenths of a millisecond on a busy machine), through bench_measure (wall time from fork
to reaped, and the CPU time of all the program's threads); the table gives medians and
each variant's difference to scheduler_tests as it is.

Each program is measured from a copy the script makes: a program just written by the
linker took 0.2 ms longer to start than a copy of it (about ten page faults more), so
two builds are only comparable when both files were written the same way.

--only keeps the variants whose label holds TEXT (the first variant always stays, as the
reference). --against adds another scheduler_tests (a kept copy of the program before a
change), with and without the worker, so that both builds are measured in the same rounds.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile

BASE = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
        "TERM": os.environ.get("TERM") or "xterm"}


def without(*names):
    return {k: v for k, v in BASE.items() if k not in names}


VARIANTS = [
    # label, program, arguments, environment
    ("scheduler_tests", "scheduler_tests", [], BASE),
    ("no TERM (no terminal description read)", "scheduler_tests", [], without("TERM")),
    ("bound at load (LD_BIND_NOW=1)", "scheduler_tests", [], dict(BASE, LD_BIND_NOW="1")),
    ("one malloc arena", "scheduler_tests", [], dict(BASE, GLIBC_TUNABLES="glibc.malloc.arena_max=1")),
    ("--test-threads=1", "scheduler_tests", ["--test-threads=1"], BASE),
    ("--force-run-in-process (no worker)", "scheduler_tests", ["-Z", "unstable-options", "--force-run-in-process"],
     dict(BASE, BRIMLET_TEST_UNSTABLE="1")),
    ("--list (no threads, no run)", "scheduler_tests", ["--list"], BASE),
    ("static C++ runtime", "bench_scheduler_tests_static_runtime", [], BASE),
    ("wholly static", "bench_scheduler_tests_static", [], BASE),
    ("serial floor, one check", "bench_floor_serial", ["1"], BASE),
    ("empty program + 3 threads", "bench_floor_three_threads", [], BASE),
    ("thread floor, 3 checks", "bench_floor_threads", ["3", "3", "0", "create"], BASE),
    ("thread floor, 3 checks, pooled stacks", "bench_floor_threads", ["3", "3", "0", "pooled"], BASE),
    ("hello world (iostream)", "bench_hello", [], BASE),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench"))
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--only", action="append", default=[], metavar="TEXT",
                        help="keep only the variants whose label holds TEXT (may be repeated)")
    parser.add_argument("--against", metavar="PROGRAM",
                        help="also run this scheduler_tests, with and without the worker")
    parser.add_argument("--seed", type=int, default=1, help="seed of the shuffled order")
    options = parser.parse_args()
    bin_dir = os.path.join(options.build_dir, "bin")
    measure = os.path.join(bin_dir, "bench_measure")

    variants = [(label, os.path.join(bin_dir, program), args, env) for label, program, args, env in VARIANTS]
    if options.only:
        variants = variants[:1] + [v for v in variants[1:] if any(text in v[0] for text in options.only)]
    if options.against:
        against = os.path.abspath(options.against)
        in_process = next(v for v in VARIANTS if "--force-run-in-process" in v[2])
        variants += [("against: scheduler_tests", against, [], BASE),
                     ("against: --force-run-in-process", against, in_process[2], in_process[3])]
    order = random.Random(options.seed)
    samples = {label: [] for label, *_ in variants}
    with tempfile.TemporaryDirectory(prefix="brimlet-startup-") as copies:
        copy_of = {}
        for program in dict.fromkeys(program for _, program, _, _ in variants):
            copy_of[program] = shutil.copy2(program, os.path.join(copies, f"{len(copy_of)}-{os.path.basename(program)}"))
        for _ in range(options.runs):
            for label, program, args, env in order.sample(variants, len(variants)):
                out = subprocess.run([measure, os.devnull, copy_of[program]] + args, env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True).stdout
                wall, _, cpu, status = out.split()
                if status != "0":
                    raise SystemExit(f"{label}: status {status}")
                samples[label].append((float(wall) * 1000, float(cpu) * 1000))

    print(f"median of {options.runs} runs each; load average {os.getloadavg()[0]:.1f}")
    print(f"{'variant':<42} {'wall ms':>8} {'diff':>7} {'cpu ms':>7} {'diff':>7}")
    base_wall = statistics.median(w for w, _ in samples[variants[0][0]])
    base_cpu = statistics.median(c for _, c in samples[variants[0][0]])
    for label, *_ in variants:
        wall = statistics.median(w for w, _ in samples[label])
        cpu = statistics.median(c for _, c in samples[label])
        print(f"{label:<42} {wall:8.2f} {wall - base_wall:+7.2f} {cpu:7.2f} {cpu - base_cpu:+7.2f}")


if __name__ == "__main__":
    main()
