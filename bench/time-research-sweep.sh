#!/usr/bin/env bash
# bench/time-research-sweep.sh [BUILD_DIR] [RUNS]: times a research sweep of 15 porosities x 8
# replicas at the default settings, with the mean-field reference, as a whole process: once on
# one thread (--jobs 1) and once on every core, and prints the speed-up. Needs hyperfine.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-3}
batch="$build/quellane-batch"
[ -x "$batch" ] || { echo "no $batch: build it first (Release)" >&2; exit 1; }
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is needed" >&2; exit 1; }

sweep="$batch --seed 1 --replicas 8 --reference --sweep porosity=30:100:5 --quiet"
echo "$(nproc) cores"
exec hyperfine -N --warmup 1 --runs "$runs" "$sweep --jobs 1" "$sweep"
