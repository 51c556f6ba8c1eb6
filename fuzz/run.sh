#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time (default 60 s each) on its
# seed corpus in fuzz/corpus/, under AddressSanitizer and UndefinedBehaviorSanitizer.
# New inputs go to BUILD_DIR/fuzz-work, so the seeds in the repository stay as they are.
# Any crash, leak or sanitizer report fails the run; the input that caused it is kept
# there as crash-* (or leak-*, timeout-*) beside the target's log.
#
#   fuzz/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-60}
scratch=$build/fuzz-work
rm -rf "$scratch"
status=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  mkdir -p "$scratch/$target"
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$scratch/$target-" "$scratch/$target" "$corpus" >"$scratch/$target.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$target.log")
    echo "fuzz_$target: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz_$target: FAILED"
    tail -n 40 "$scratch/$target.log"
    status=1
  fi
done
if ((status)); then
  echo "findings and logs are in $scratch"
fi
exit "$status"
