#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the scripts need and
# is missing; does nothing (quickly) when all of it is there. Runs as root, or
# through sudo.
set -euo pipefail
SCRIPT_NAME=setup.sh

PACKAGES=(
    cmake ninja-build g++ clang libclang-rt-dev googletest libgtest-dev libbenchmark-dev
    nlohmann-json3-dev
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 fonts-wine xvfb xauth x11-apps x11-utils imagemagick
    iproute2 util-linux python3
    python3-pyvisa python3-pyvisa-py lxi-tools socat python3-pil
    chromium
)

installed=" $(dpkg-query -W -f='${db:Status-Status}:${Package} ' "${PACKAGES[@]}" 2>/dev/null || true)"
missing=()
for package in "${PACKAGES[@]}"; do
    [[ "$installed" == *" installed:$package "* ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null ||
        { echo "$SCRIPT_NAME: missing ${missing[*]}; run me as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
echo "$SCRIPT_NAME: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
