#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quellane need, when they
# are missing. Runs apt-get as root or through sudo; otherwise lists what to install.
set -euo pipefail

packages=(
    g++ cmake make pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev libpng-dev libtiff-dev
    libxml2-dev
    pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
    python3-vtk9
    qt6-base-dev qt6-translations-l10n libgl-dev
    fonts-dejavu-core locales
    clang-14 libclang-rt-14-dev
    parallel slurm-wlm munge
    openmpi-bin libopenmpi-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installation des paquets manquants : ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
    apt_get=(sudo apt-get)
else
    echo "Installez ces paquets Debian en tant que root, puis relancez : ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet; the update is skipped when it fails offline.
"${apt_get[@]}" update -qq || true
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
