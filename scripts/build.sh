#!/usr/bin/env bash
# scripts/build.sh PRESET: configures and builds one of the presets of CMakePresets.json
# (debug, release, asan, tsan) in build/PRESET.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
