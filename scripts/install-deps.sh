#!/usr/bin/env bash
# Installs what building, running and testing dorvanel needs on Debian 12, and
# any further packages named as arguments (what only benchmarks or fuzzing need).
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    dpkg-dev # dpkg-buildflags: Debian's hardening flags for every build
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qt6-qpa-plugins
    libsqlite3-dev
    libsodium-dev
    libqt6sql6-psql postgresql
    libgl-dev libvulkan-dev
    poppler-utils
    fonts-urw-base35
    openssl libssl3
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
