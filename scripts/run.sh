#!/usr/bin/env bash
# The run command: installs what is missing, builds the tool (Windows cross
# build) and the device simulator (native), starts the simulator on
# 127.0.0.1:55000 and opens the tool under Wine.
#
# With a display, the window opens for the user: type 127.0.0.1 into the
# address box and press "Connect" to reach the simulator. The simulator stops
# when the tool is closed.
#
# Without one (DISPLAY unset, or no X server answers there), it runs a short
# demo instead: in a loopback-only network namespace (when run as root), on a
# virtual display of its own (Xvfb) with a Wine prefix of its own, the demo
# program types 127.0.0.1 into the address box and presses "Connect",
# "Measure" and "Zeroing". A picture of the window after each step goes to
# build/demo/NN-step.png; the script says where they are and ends by itself.
set -euo pipefail
SCRIPT_NAME=run.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$SORVIN_ROOT"

demo_seconds=60 # the longest the demo program may take

display_answers() {
    [[ -n "${DISPLAY:-}" ]] && command -v xdpyinfo >/dev/null &&
        timeout 5 xdpyinfo >/dev/null 2>&1
}

[[ "${SORVIN_NETNS:-}" == 1 ]] || "$SORVIN_SCRIPTS/setup.sh"
headless=""
if [[ "${SORVIN_NETNS:-}" == 1 ]] || ! display_answers; then
    headless=1
    if [[ -n "${DISPLAY:-}" && "${SORVIN_NETNS:-}" != 1 ]]; then
        say "no X server answers on DISPLAY=$DISPLAY: running the demo on a virtual display"
    fi
    unset DISPLAY
    enter_loopback_namespace "$SORVIN_SCRIPTS/run.sh" "$@"
fi

mkdir -p build/logs
targets=(Sorvin)
[[ -z "$headless" ]] || targets+=(sorvin_demo)
say "building ${targets[*]} and the device simulator (log: build/logs/run-build.log)"
if ! {
    cmake --preset windows && cmake --build --preset windows --target "${targets[@]}" &&
        cmake --preset linux && cmake --build --preset linux --target device_sim
} >build/logs/run-build.log 2>&1; then
    tail -n 30 build/logs/run-build.log
    die "the build failed (see build/logs/run-build.log)"
fi

exe="$SORVIN_ROOT/build/windows/main/Sorvin.exe"
demo="$SORVIN_ROOT/build/windows/tools/sorvin_demo.exe"
simulator="$SORVIN_ROOT/build/linux/tools/device_sim"
work="$SORVIN_ROOT/build/demo"

simulator_pid=""
tool_pid=""
finish() {
    if [[ -n "$tool_pid" ]]; then kill "$tool_pid" 2>/dev/null || true; fi
    if [[ -n "$simulator_pid" ]]; then kill "$simulator_pid" 2>/dev/null || true; fi
    stop_wine_session
    stop_xvfb
}
trap finish EXIT

# Starts the simulator on 127.0.0.1:55000 (its output into $1) and waits, at
# most 5 s, until it listens. Extra arguments go to the simulator.
start_simulator() {
    local log="$1" tries
    shift
    if ss -Hltn 'sport = :55000' | grep -q '127.0.0.1:55000'; then
        die "127.0.0.1:55000 is taken already: stop whatever listens there first"
    fi
    "$simulator" --address 127.0.0.1 --port 55000 "$@" >"$log" 2>&1 &
    simulator_pid=$!
    for ((tries = 0; tries < 50; tries++)); do
        ss -Hltn 'sport = :55000' | grep -q '127.0.0.1:55000' && break
        kill -0 "$simulator_pid" 2>/dev/null || die "the simulator stopped (see $log)"
        sleep 0.1
    done
    ss -Hltn 'sport = :55000' | grep -q '127.0.0.1:55000' ||
        die "the simulator does not listen after 5 s (see $log)"
    say "device simulator listening on 127.0.0.1:55000 (log: ${log#"$SORVIN_ROOT/"})"
}

# The window for the user, on their display, in the build's Wine prefix.
run_for_user() {
    export SORVIN_WINEPREFIX="${SORVIN_WINEPREFIX:-$SORVIN_ROOT/build/windows/wineprefix}"
    use_wine_prefix "$SORVIN_WINEPREFIX"
    "$SORVIN_SCRIPTS/wine-prefix.sh"
    start_simulator "$SORVIN_ROOT/build/logs/device_sim.log"
    say "type 127.0.0.1 into the address box and press Connect to reach the simulator"
    (cd "$(dirname "$exe")" && exec wine "$exe") </dev/null &
    tool_pid=$!
    wait "$tool_pid" || true
    tool_pid=""
}

# Makes the Wine prefix of the demo, and keeps a wineserver of this namespace
# and Wine's virtual desktop up until the end (as the test command does).
start_wine() {
    export SORVIN_WINEPREFIX="$work/wineprefix"
    start_wine_session "$work/wine-desktop.log"
}

# The demo session; its pictures become PNG files next to its log.
run_demo() {
    local status=0 picture
    mkdir -p "$work"
    rm -f "$work"/[0-9][0-9]-*.bmp "$work"/[0-9][0-9]-*.png
    start_xvfb "$work/xvfb.log"
    say "no display: the demo runs on a virtual display $DISPLAY (Xvfb)"
    start_wine
    start_simulator "$work/device_sim.log" --max-seconds $((demo_seconds + 30))
    say "demo: typing 127.0.0.1, pressing Connect, Measure and Zeroing (log: build/demo/demo.log)"
    (cd "$work" && exec timeout "$demo_seconds" wine "$demo" .) >"$work/demo.log" 2>&1 \
        </dev/null || status=$?
    sed 's/\r$//' "$work/demo.log"
    for picture in "$work"/[0-9][0-9]-*.bmp; do
        [[ -e "$picture" ]] || continue
        convert "$picture" "${picture%.bmp}.png" && rm -f "$picture"
    done
    if [[ $status == 124 ]]; then die "the demo did not end within $demo_seconds s"; fi
    [[ $status == 0 ]] || die "the demo failed (exit status $status; see build/demo/demo.log)"
    say "the screenshots are in $work:"
    for picture in "$work"/[0-9][0-9]-*.png; do say "  ${picture#"$SORVIN_ROOT/"}"; done
}

if [[ -n "$headless" ]]; then
    run_demo
else
    run_for_user
fi
