#!/usr/bin/env bash
# bench/time-batch-run.sh [BUILD_DIR] [RUNS]: times the whole default run,
# quellane-batch --seed 1 --quiet (63,660 ticks), as a whole process. Uses hyperfine when it
# is installed, otherwise times RUNS runs itself and prints each and the mean.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-10}
batch="$build/quellane-batch"
[ -x "$batch" ] || { echo "no $batch: build it first (Release)" >&2; exit 1; }

if command -v hyperfine >/dev/null 2>&1; then
    exec hyperfine --warmup 2 --runs "$runs" "$batch --seed 1 --quiet"
fi

total=0
for ((i = 1; i <= runs; i++)); do
    start=$(date +%s%N)
    "$batch" --seed 1 --quiet >/dev/null
    elapsed=$(($(date +%s%N) - start))
    total=$((total + elapsed))
    printf 'run %d: %d.%03d s\n' "$i" $((elapsed / 1000000000)) $((elapsed / 1000000 % 1000))
done
mean=$((total / runs))
printf 'mean of %d runs: %d.%03d s\n' "$runs" $((mean / 1000000000)) $((mean / 1000000 % 1000))
