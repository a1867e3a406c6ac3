#!/usr/bin/env bash
# bench/time-research-sweep.sh [BUILD_DIR] [RUNS] [OTHER_BUILD_DIR]: times a research sweep of 15
# porosities x 8 replicas at the default settings, with the mean-field reference, as a whole
# process: once on one thread (--jobs 1) and once on every core, and prints the speed-up and the
# share of the cores the run kept busy (processor time / wall time / cores). With
# OTHER_BUILD_DIR (an earlier build, say), that build's program is timed in the same hyperfine
# run and its wall times are set against these. Needs hyperfine and jq.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-3}
other=${3:-}
for dir in "$build" ${other:+"$other"}; do
    [ -x "$dir/quellane-batch" ] || { echo "no $dir/quellane-batch: build it first (Release)" >&2; exit 1; }
done
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is needed" >&2; exit 1; }
command -v jq >/dev/null 2>&1 || { echo "jq is needed" >&2; exit 1; }

cores=$(nproc)
options="--seed 1 --replicas 8 --reference --sweep porosity=30:100:5 --quiet"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
commands=()
for jobs in 1 "$cores"; do
    commands+=("$build/quellane-batch $options --jobs $jobs")
    [ -n "$other" ] && commands+=("$other/quellane-batch $options --jobs $jobs")
done
echo "$cores cores"
hyperfine -N --warmup 1 --runs "$runs" --export-json "$results" "${commands[@]}"

jq -r --argjson cores "$cores" '.results[] |
    "\(.command | split(" ")[0]) \(.command | split(" ") | last) jobs: " +
    "\(.mean * 1000 | round / 1000) s, \((.user + .system) / .mean / $cores * 100 | round) % of \($cores) cores"' \
    "$results"
if [ -n "$other" ]; then
    jq -r '[.results[] | .mean] as $t |
        "--jobs 1: \($t[1] / $t[0] * 100 | round / 100) x faster than the other build; " +
        "--jobs all: \($t[3] / $t[2] * 100 | round / 100) x"' "$results"
fi
