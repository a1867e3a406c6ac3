#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: in Release with
# warnings as errors, under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer (the worker thread and the one lock), with the Python package installed from
# the Release build (scripts/install-python.sh). Then the cluster recipes of the research
# reference, under GNU Parallel and a one-node Slurm; last, half a minute of fuzzing of the BMP
# reader and half a minute of the segmented-image reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
for preset in release asan tsan; do
    echo "== $preset =="
    bash scripts/build.sh "$preset"
    # The package quellane where python3 finds it, checked by importing it from outside the tree.
    [ "$preset" = release ] && bash scripts/install-python.sh build/release
    launcher=()
    # ThreadSanitizer of GCC 12 cannot map its shadow memory under the wide address-space
    # randomisation of newer kernels; running without randomisation avoids that.
    [ "$preset" = tsan ] && launcher=(setarch "$(uname -m)" -R)
    # A test that hangs fails after ten minutes instead of holding the run until CI gives up.
    "${launcher[@]}" ctest --preset "$preset" -j "$jobs" --timeout 600
done

echo "== cluster recipes =="
# The GNU Parallel and Slurm recipes of docs/research.md, run on this machine (about 20 s).
timeout -k 20 180 bash tests/cluster/run.sh build/release || {
    status=$?
    [ $status -eq 124 ] && echo "cluster recipes: not done after 180 s" >&2
    exit $status
}

echo "== fuzz =="
bash fuzz/run.sh 30 >/dev/null 2>build/fuzz.log || { tail -40 build/fuzz.log; exit 1; }
tail -n 12 build/fuzz.log | grep -E "stat::number_of_executed_units|Done" || true
