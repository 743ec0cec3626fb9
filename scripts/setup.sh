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
    python3-pyvisa python3-pyvisa-py lxi-tools socat python3-pil python3-pandas
    abigail-tools python3-pytest pkgconf mono-mcs mono-runtime
    chromium
    wixl msitools help2man lintian osslsigncode openssl dpkg-dev gzip
    mosquitto mosquitto-clients influxdb influxdb-client prometheus-node-exporter prometheus curl
)

# Servers that the tests start and stop themselves, on loopback only: their
# packages must not start them as services when they are installed.
SERVER_PACKAGES=" mosquitto influxdb prometheus-node-exporter prometheus "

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

# Where no policy forbids starting services yet, one does for the length of
# the install, when a server is among the missing packages.
policy=/usr/sbin/policy-rc.d
own_policy=false
for package in "${missing[@]}"; do
    if [[ "$SERVER_PACKAGES" == *" $package "* && ! -e $policy ]]; then
        "${as_root[@]}" sh -c "printf '#!/bin/sh\nexit 101\n' > $policy && chmod 755 $policy"
        own_policy=true
        trap '"${as_root[@]}" rm -f "$policy"' EXIT
        break
    fi
done
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
if $own_policy; then "${as_root[@]}" rm -f "$policy"; trap - EXIT; fi
# Under systemd the packages enable their services for the next boot: the
# servers just installed stay off, for the tests start their own.
if [[ -d /run/systemd/system ]]; then
    for package in "${missing[@]}"; do
        [[ "$SERVER_PACKAGES" == *" $package "* ]] &&
            "${as_root[@]}" systemctl disable --now "$package.service" >/dev/null 2>&1 || true
    done
fi
