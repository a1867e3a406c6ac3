#!/usr/bin/env bash
# Installs what is missing, builds in Release, installs the Python package and starts the
# program: the desktop program when a display is there, otherwise a headless run on the defaults
# with its progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The programs and the Python package only: the test command builds the tests and benchmarks.
bash scripts/build.sh release quellane-programs
# The package quellane for python3; the program starts even where it cannot be installed.
bash scripts/install-python.sh build/release || echo "Le paquet Python quellane n'est pas installé." >&2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/quellane ]; then
    exec build/release/quellane "$@"
fi
echo "Pas d'écran : simulation sans fenêtre sur les réglages par défaut (quellane-batch)."
exec build/release/quellane-batch "$@"
