#!/usr/bin/env bash
# The sandbox that the entry scripts (test, bench, run, screenshot) run in. It
# sets everything up once, runs the command it is given, and tears it all
# down when the command ends; its exit status is the command's.
#
#   scripts/sandbox.sh [OPTION...] [--] COMMAND [ARGUMENT...]
#     --wine-prefix DIR  the Wine prefix, made first if need be
#                        (default: $SORVIN_WINEPREFIX, else the one lib.sh names)
#     --logs DIR         where the sandbox's own logs go (default build/logs)
#     --host-display     the caller's display instead of a virtual one
#     --host-network     the caller's network instead of a loopback-only one
#     --wine-cpu N       Xvfb, the wineserver and Wine's desktop run on CPU N only
#                        (for measurements that pin the programs to one CPU)
#
# In order: installs what is missing (setup.sh); moves into a new network
# namespace whose only interface is the loopback, so that nothing started in
# it reaches beyond 127.0.0.0/8 (needs root and unshare; without them it says
# so and goes on); starts Xvfb on a free display; makes or reuses the Wine
# prefix, keeps one `wineserver -p` up and holds Wine's virtual desktop open.
# The command then finds DISPLAY, SORVIN_WINEPREFIX and Wine's variables set.
# At the end it stops the Wine session, Xvfb, and whatever else the command
# left running in the namespace.
set -euo pipefail
SCRIPT_NAME=sandbox.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage() { die "usage: sandbox.sh [--wine-prefix DIR] [--logs DIR] [--host-display] [--host-network] [--wine-cpu N] [--] COMMAND [ARGUMENT...]"; }

# The run of this script that unshare starts is told the namespace it came
# from; it is in one of its own only if that differs from its own one.
in_namespace=""
if [[ "${1:-}" == --in-namespace-from && $# -ge 2 ]]; then
    [[ "$2" != "$(readlink /proc/$$/ns/net)" ]] || die "not in a network namespace of its own"
    in_namespace=1
    shift 2
fi
options=("$@")
logs="$SORVIN_ROOT/build/logs"
host_display=""
host_network=""
pin=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --wine-prefix) [[ $# -ge 2 ]] || usage; SORVIN_WINEPREFIX="$(realpath -m "$2")"; shift 2 ;;
        --logs) [[ $# -ge 2 ]] || usage; logs="$(realpath -m "$2")"; shift 2 ;;
        --host-display) host_display=1; shift ;;
        --host-network) host_network=1; shift ;;
        --wine-cpu) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; pin=(taskset -c "$2"); shift 2 ;;
        --) shift; break ;;
        -*) usage ;;
        *) break ;;
    esac
done
[[ $# -gt 0 ]] || usage
command=("$@")

# Runs this script again ($@: its options and command) in a new network
# namespace, when that is possible here; returns when it is not.
enter_loopback_namespace() {
    if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && unshare --net true 2>/dev/null; then
        exec unshare --net -- bash "$SORVIN_SCRIPTS/sandbox.sh" \
            --in-namespace-from "$(readlink /proc/$$/ns/net)" "$@"
    fi
    say "no network namespace here (needs root and unshare --net):" \
        "going on without the loopback-only guard"
}

# Starts Xvfb on a display it picks itself among the free ones and exports
# DISPLAY. $1: the server's log file.
start_xvfb() {
    local log="$1" number="" numfile tries
    numfile="$(mktemp)"
    "${pin[@]}" Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 >"$numfile" 2>"$log" &
    xvfb_pid=$!
    for ((tries = 0; tries < 100; tries++)); do
        number="$(tr -dc 0-9 <"$numfile")"
        [[ -n "$number" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numfile"
    [[ -n "$number" ]] || die "Xvfb did not start (see $log)"
    export DISPLAY=":$number"
}

# Whether Wine's desktop window is open on $DISPLAY. xwininfo waits on the X
# server; a display that stops answering must not hold the sandbox, so each
# look is bounded.
# shellcheck disable=SC2317 # called through wait_until
desktop_shown() { timeout 2 xwininfo -name "Default - Wine desktop" >/dev/null 2>&1; }
# shellcheck disable=SC2317 # called through wait_until
desktop_closed() { ! desktop_shown; }

# Waits, at most 10 s, until the command given ($@) succeeds.
wait_until() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A wineserver left running for the prefix is stopped first: it would serve
# our programs from outside the namespace. Ours stays up until the end, and
# Wine's virtual desktop is held open all along: Wine otherwise ends the
# desktop about a second after the last program that used it, and a program
# that starts while the old desktop is going away may get no window. The
# desktop's start-up (start.exe waiting for explorer.exe) is what holds it,
# so it must come after Wine's first program of the session: the desktop
# opened for that one closes when it ends, and one started meanwhile would
# find it still there and end at once. The desktop's output goes to the log
# $1, so that it never holds on to the output of a program of ours.
start_wine_session() {
    local log="$1" desktop_pid
    use_wine_prefix "$SORVIN_WINEPREFIX"
    "$SORVIN_SCRIPTS/wine_prefix.sh"
    if wineserver -k 2>/dev/null; then say "stopped a wineserver left running for $WINEPREFIX"; fi
    "${pin[@]}" wineserver -p
    wine_session=1
    "${pin[@]}" wine cmd /c exit >"$log" 2>&1 </dev/null || true
    wait_until desktop_closed || say "Wine's desktop stays open after the session's first program"
    "${pin[@]}" wine explorer /desktop=Default,1024x768 >>"$log" 2>&1 </dev/null &
    desktop_pid=$!
    if ! wait_until desktop_shown || ! kill -0 "$desktop_pid" 2>/dev/null; then
        say "Wine's desktop is not held open (see $log)"
    fi
}

# Every process of this namespace but this script; only called when the
# namespace is ours, so each of them was started from here.
# shellcheck disable=SC2317 # run by the trap below
stop_leftovers() {
    local own dir
    own="$(readlink /proc/$$/ns/net)"
    for dir in /proc/[0-9]*; do
        [[ "${dir#/proc/}" == "$$" ]] && continue
        [[ "$(readlink "$dir/ns/net" 2>/dev/null)" == "$own" ]] && kill "${dir#/proc/}" 2>/dev/null
    done
    return 0
}

xvfb_pid=""
wine_session=""
# shellcheck disable=SC2317 # run by the trap below
tear_down() {
    if [[ -n "$wine_session" ]]; then wineserver -k 2>/dev/null || true; fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [[ -n "$in_namespace" ]]; then stop_leftovers; fi
}

if [[ -z "$in_namespace" ]]; then
    "$SORVIN_SCRIPTS/setup.sh"
    [[ -n "$host_network" ]] || enter_loopback_namespace "${options[@]}"
else
    ip link set lo up
fi
mkdir -p "$logs"
trap tear_down EXIT
if [[ -z "$host_display" ]]; then
    unset DISPLAY
    start_xvfb "$logs/xvfb.log"
    say "virtual display $DISPLAY (Xvfb)"
fi
export SORVIN_WINEPREFIX
start_wine_session "$logs/wine-desktop.log"

status=0
"${command[@]}" || status=$?
exit "$status"
