#!/usr/bin/env bash
# Installs, as root on Debian 12, what building and testing Zarvo Tovek needs.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev
    fonts-liberation
    xvfb x11-utils x11-apps xdotool imagemagick
    openbox wmctrl  # a real window manager for the standalone window's test
    ardour  # only for its VST3 scanner, a second load check of the plug-in
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
