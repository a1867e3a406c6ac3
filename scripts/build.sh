#!/usr/bin/env bash
# scripts/build.sh PRESET [TARGET...]: configures one of the presets of CMakePresets.json
# (debug, release, asan, tsan) in build/PRESET and builds the targets named, everything by
# default.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
