#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: in Release with
# warnings as errors, under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer (the worker thread and the one lock).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
for preset in release asan tsan; do
    echo "== $preset =="
    bash scripts/build.sh "$preset"
    launcher=()
    # ThreadSanitizer of GCC 12 cannot map its shadow memory under the wide address-space
    # randomisation of newer kernels; running without randomisation avoids that.
    [ "$preset" = tsan ] && launcher=(setarch "$(uname -m)" -R)
    "${launcher[@]}" ctest --preset "$preset" -j "$jobs"
done
