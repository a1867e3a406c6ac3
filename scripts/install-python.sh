#!/usr/bin/env bash
# scripts/install-python.sh [BUILD]: installs the package quellane of the build folder BUILD
# (default build/release) where the interpreter it was built for finds it (cmake --install of
# the component python: /usr/local/lib/python3.X/dist-packages for Debian's python3), and where
# the python3 first on PATH finds it when that is another interpreter (pyenv, a virtual
# environment) that loads the same extension. Then checks that each imports the installed
# package without PYTHONPATH from outside the source tree. Writes as root, or through sudo
# where the folder is not writable.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache QUELLANE_BUILD_PYTHON)" != ON ]; then
    echo "Paquet Python non construit dans $build (QUELLANE_BUILD_PYTHON est OFF) : rien à installer."
    exit 0
fi
built_for=$(cache QUELLANE_PYTHON_INTERPRETER)
site=$(cache QUELLANE_PYTHON_INSTALL_DIR)
[[ $site = /* ]] || site=$(cache CMAKE_INSTALL_PREFIX)/$site
extension=$(basename "$build"/python/quellane/_quellane.*)
suffix=${extension#_quellane}

# Runs the command as is where folder (or its nearest existing parent) is writable, otherwise
# through sudo.
writing_in() {
    local folder=$1
    shift
    while [ ! -e "$folder" ]; do folder=$(dirname "$folder"); done
    if [ -w "$folder" ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Pas le droit d'écrire dans $folder : relancez en tant que root, ou utilisez" \
            "PYTHONPATH=$build/python." >&2
        return 1
    fi
}

# What python prints for a line of Python, run outside the source tree without PYTHONPATH.
ask() { (cd / && env -u PYTHONPATH "$1" -c "$2"); }

# Fails unless python imports the package from site, and its extension answers.
check() {
    local python=$1 site=$2 found
    found=$(ask "$python" 'import os, quellane
print(os.path.dirname(os.path.dirname(os.path.realpath(quellane.__file__))))
quellane.relative_diffusivity(0.1)') || {
        echo "$python ne peut pas importer le paquet quellane installé dans $site" >&2
        return 1
    }
    if [ "$found" != "$(realpath -m "$site")" ]; then
        echo "$python importe le paquet quellane de $found, et non celui installé dans $site" >&2
        return 1
    fi
    echo "Paquet quellane installé pour $python dans $site."
}

writing_in "$site" cmake --install "$build" --component python >/dev/null
check "$built_for" "$site"

# The python3 first on PATH, when it is another interpreter: a copy of the installed package
# in its own site-packages, if it loads an extension of this suffix.
other=$(command -v python3 || true)
[ -n "$other" ] || exit 0
other_site=$(ask "$other" 'import sysconfig; print(sysconfig.get_path("platlib"))')
[ "$(realpath -m "$other_site")" != "$(realpath -m "$site")" ] || exit 0
other_suffix=$(ask "$other" 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
if [ "$other_suffix" != "$suffix" ]; then
    executable=$(ask "$other" 'import sys; print(sys.executable)')
    echo "Note : $other ($executable) charge les extensions $other_suffix et non $suffix ; le" \
        "paquet quellane n'y est pas installé (utilisez $built_for, ou configurez la" \
        "construction avec -DPython_EXECUTABLE=$executable)."
    exit 0
fi
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
DESTDIR=$staging cmake --install "$build" --component python >/dev/null
writing_in "$other_site" rm -rf "${other_site:?}/quellane"
writing_in "$other_site" cp -R "$staging$site/quellane" "$other_site/"
check "$other" "$other_site"
