#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program: the desktop program when
# a display is there, otherwise a headless run on the defaults with its progress bar.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/quellane ]; then
    exec build/release/quellane "$@"
fi
echo "Pas d'écran : simulation sans fenêtre sur les réglages par défaut (quellane-batch)."
exec build/release/quellane-batch "$@"
