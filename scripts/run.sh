#!/usr/bin/env bash
# The run command: installs what is missing, builds the tool (Windows cross
# build) and the device simulator (native), starts the simulator on
# 127.0.0.1:55000 and opens the tool under Wine, in the sandbox (sandbox.sh)
# with a Wine prefix of its own.
#
# With a display, the window opens for the user there: type 127.0.0.1 into
# the address box and press "Connect" to reach the simulator. The simulator
# stops when the tool is closed.
#
# Without one (DISPLAY unset, or no X server answers there), it runs a short
# demo instead, in a loopback-only network namespace (when run as root) on a
# virtual display: the demo program types 127.0.0.1 into the address box and
# presses "Connect", "Measure" and "Zeroing". A picture of the window after
# each step goes to build/demo/NN-step.png; the script says where they are
# and ends by itself. Every path it prints is absolute, so that it holds
# wherever the script was started from.
#
# Which of the two is decided here, before the sandbox, and handed to the run
# inside it as its argument: "window" or "demo".
set -euo pipefail
SCRIPT_NAME=run.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$SORVIN_ROOT"

prefix="$SORVIN_ROOT/build/run/wineprefix"
work="$SORVIN_ROOT/build/demo"
demo_seconds=60 # the longest the demo program may take

display_answers() {
    [[ -n "${DISPLAY:-}" ]] && timeout 5 xdpyinfo >/dev/null 2>&1
}

if [[ "${1:-}" != --in-sandbox ]]; then
    "$SORVIN_SCRIPTS/setup.sh" # for xdpyinfo
    if display_answers; then
        exec "$SORVIN_SCRIPTS/sandbox.sh" --wine-prefix "$prefix" --host-display --host-network \
            -- "$SORVIN_SCRIPTS/run.sh" --in-sandbox window
    fi
    [[ -z "${DISPLAY:-}" ]] ||
        say "no X server answers on DISPLAY=$DISPLAY: running the demo on a virtual display"
    exec "$SORVIN_SCRIPTS/sandbox.sh" --wine-prefix "$prefix" --logs "$work" \
        -- "$SORVIN_SCRIPTS/run.sh" --in-sandbox demo
fi
mode="${2:-}"

exe="$SORVIN_ROOT/build/windows/main/Sorvin.exe"
demo="$SORVIN_ROOT/build/windows/tools/sorvin_demo.exe"
simulator="$SORVIN_ROOT/build/linux/tools/device_sim"

simulator_pid=""
tool_pid=""
finish() {
    if [[ -n "$tool_pid" ]]; then kill "$tool_pid" 2>/dev/null || true; fi
    if [[ -n "$simulator_pid" ]]; then kill "$simulator_pid" 2>/dev/null || true; fi
}
trap finish EXIT

# Builds the Windows targets named ($@) and the simulator.
build() {
    local targets=("$@")
    mkdir -p build/logs
    say "building ${targets[*]} and the device simulator (log: $SORVIN_ROOT/build/logs/run-build.log)"
    if ! {
        cmake --preset windows && cmake --build --preset windows --target "${targets[@]}" &&
            cmake --preset linux && cmake --build --preset linux --target device_sim
    } >build/logs/run-build.log 2>&1; then
        tail -n 30 build/logs/run-build.log
        die "the build failed (see $SORVIN_ROOT/build/logs/run-build.log)"
    fi
}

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
    say "device simulator listening on 127.0.0.1:55000 (log: $log)"
}

# The window for the user, on their display.
run_for_user() {
    start_simulator "$SORVIN_ROOT/build/logs/device_sim.log"
    say "type 127.0.0.1 into the address box and press Connect to reach the simulator"
    (cd "$(dirname "$exe")" && exec wine "$exe") </dev/null &
    tool_pid=$!
    wait "$tool_pid" || true
    tool_pid=""
}

# The demo session; its pictures become PNG files next to its log.
run_demo() {
    local status=0 picture
    mkdir -p "$work"
    rm -f "$work"/[0-9][0-9]-*.bmp "$work"/[0-9][0-9]-*.png
    start_simulator "$work/device_sim.log" --max-seconds $((demo_seconds + 30))
    say "demo: typing 127.0.0.1, pressing Connect, Measure and Zeroing (log: $work/demo.log)"
    (cd "$work" && exec timeout "$demo_seconds" wine "$demo" .) >"$work/demo.log" 2>&1 \
        </dev/null || status=$?
    sed 's/\r$//' "$work/demo.log"
    for picture in "$work"/[0-9][0-9]-*.bmp; do
        [[ -e "$picture" ]] || continue
        convert "$picture" "${picture%.bmp}.png" && rm -f "$picture"
    done
    if [[ $status == 124 ]]; then die "the demo did not end within $demo_seconds s"; fi
    [[ $status == 0 ]] || die "the demo failed (exit status $status; see $work/demo.log)"
    say "the screenshots are in $work:"
    for picture in "$work"/[0-9][0-9]-*.png; do say "  $picture"; done
}

case "$mode" in
    window) build Sorvin; run_for_user ;;
    demo) build Sorvin sorvin_demo; run_demo ;;
    *) die "unknown mode $mode (window or demo)" ;;
esac
