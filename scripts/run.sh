#!/usr/bin/env bash
# The run command: installs what is missing, builds the tool (Windows cross
# build) and the device simulator (native), starts the simulator on
# 127.0.0.1:55000 and opens the tool under Wine. Type 127.0.0.1 into the
# address box and press "Connect" to reach the simulator. The simulator stops
# when the tool is closed.
#
# Without a display (no DISPLAY), it starts a virtual one, keeps the tool open
# for SORVIN_RUN_SECONDS (default 10), writes a picture of it to
# build/run-screenshot.png and stops.
set -euo pipefail
SCRIPT_NAME=run.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$SORVIN_ROOT"

"$SORVIN_SCRIPTS/setup.sh"
mkdir -p build/logs
say "building Sorvin.exe and the device simulator (log: build/logs/run-build.log)"
if ! {
    cmake --preset windows && cmake --build --preset windows --target Sorvin &&
        cmake --preset linux && cmake --build --preset linux --target device_sim
} >build/logs/run-build.log 2>&1; then
    tail -n 30 build/logs/run-build.log
    die "the build failed (see build/logs/run-build.log)"
fi

exe="$SORVIN_ROOT/build/windows/main/Sorvin.exe"
simulator="$SORVIN_ROOT/build/linux/tools/device_sim"
export SORVIN_WINEPREFIX="${SORVIN_WINEPREFIX:-$SORVIN_ROOT/build/windows/wineprefix}"
use_wine_prefix "$SORVIN_WINEPREFIX"

simulator_pid=""
tool_pid=""
headless=""
finish() {
    if [[ -n "$tool_pid" ]]; then kill "$tool_pid" 2>/dev/null || true; fi
    if [[ -n "$simulator_pid" ]]; then kill "$simulator_pid" 2>/dev/null || true; fi
    if [[ -n "$headless" ]]; then
        wineserver -k 2>/dev/null || true
        stop_xvfb
    fi
}
trap finish EXIT

if [[ -z "${DISPLAY:-}" ]]; then
    headless=1
    start_xvfb build/logs/run-xvfb.log
    say "no DISPLAY: started a virtual display $DISPLAY (Xvfb); the tool runs there unseen"
fi
"$SORVIN_SCRIPTS/wine-prefix.sh"

if ss -Hltn 'sport = :55000' | grep -q '127.0.0.1:55000'; then
    die "127.0.0.1:55000 is taken already: stop whatever listens there first"
fi
"$simulator" --address 127.0.0.1 --port 55000 >build/logs/device_sim.log 2>&1 &
simulator_pid=$!
for ((tries = 0; tries < 50; tries++)); do
    ss -Hltn 'sport = :55000' | grep -q '127.0.0.1:55000' && break
    kill -0 "$simulator_pid" 2>/dev/null ||
        die "the simulator stopped (see build/logs/device_sim.log)"
    sleep 0.1
done
say "device simulator listening on 127.0.0.1:55000 (log: build/logs/device_sim.log)"
say "type 127.0.0.1 into the address box and press Connect to reach the simulator"

(cd "$(dirname "$exe")" && exec wine "$exe") </dev/null &
tool_pid=$!
if [[ -z "$headless" ]]; then
    wait "$tool_pid" || true
    tool_pid=""
    exit 0
fi

"$SORVIN_SCRIPTS/screenshot.sh" --display "$DISPLAY" --output build/run-screenshot.png
sleep "${SORVIN_RUN_SECONDS:-10}"
say "stopping after ${SORVIN_RUN_SECONDS:-10} s; the picture is build/run-screenshot.png"
wine taskkill /im Sorvin.exe >/dev/null 2>&1 || true
for ((tries = 0; tries < 50; tries++)); do
    kill -0 "$tool_pid" 2>/dev/null || { tool_pid=""; break; }
    sleep 0.1
done
