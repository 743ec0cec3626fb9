# shellcheck shell=bash
# Shared helpers of the scripts in this folder; sourced, never run. Gives the
# repository root, messages, the network-namespace guard, a private Xvfb and
# the Wine environment. Callers set SCRIPT_NAME and run under `set -euo pipefail`.

# shellcheck disable=SC2034 # used by the scripts that source this file
SORVIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SORVIN_SCRIPTS="$SORVIN_ROOT/scripts"
SORVIN_CAPTION="Sorvin - Example (Brenmoor)"

say() { printf '%s: %s\n' "$SCRIPT_NAME" "$*"; }
die() { printf '%s: %s\n' "$SCRIPT_NAME" "$*" >&2; exit 1; }

# Re-runs the calling script ($1, then its arguments) in a new network
# namespace whose only interface is the loopback, so nothing started from it
# can reach beyond 127.0.0.0/8. Needs root and unshare; without them the script
# goes on as it is and says so. Inside, SORVIN_NETNS is "1" and lo is up.
enter_loopback_namespace() {
    local script="$1"
    shift
    if [[ "${SORVIN_NETNS:-}" == 1 ]]; then
        ip link set lo up
        return
    fi
    if [[ "${SORVIN_NETNS:-}" != none && $(id -u) == 0 ]] && command -v unshare >/dev/null &&
        unshare --net true 2>/dev/null; then
        export SORVIN_NETNS=1
        exec unshare --net -- bash "$script" "$@"
    fi
    export SORVIN_NETNS=none
    say "no network namespace here (needs root and unshare --net):" \
        "going on without the loopback-only guard"
}

# Starts Xvfb on a display it picks itself among the free ones and exports
# DISPLAY; XVFB_PID is the server's process. $1: the server's log file.
start_xvfb() {
    local log="$1" number="" tries
    local numfile
    numfile="$(mktemp)"
    Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 >"$numfile" 2>"$log" &
    XVFB_PID=$!
    for ((tries = 0; tries < 100; tries++)); do
        number="$(tr -dc 0-9 <"$numfile")"
        [[ -n "$number" ]] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$numfile"
    [[ -n "$number" ]] || die "Xvfb did not start (see $log)"
    export DISPLAY=":$number"
}

stop_xvfb() {
    if [[ -n "${XVFB_PID:-}" ]]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}

# Exports what every Wine start of ours needs. $1: the prefix.
use_wine_prefix() {
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
}

# A Wine session in the prefix $SORVIN_WINEPREFIX (made first if need be): a
# wineserver left running for the prefix is stopped (it would serve our
# programs from outside the namespace), one of our own stays up until
# stop_wine_session, and Wine's virtual desktop is held open for the whole
# session. Wine otherwise ends the desktop whenever no program uses it and
# starts it again with the next one, and a program that starts while the old
# one is going away may get no window. The desktop's output goes to the log
# $1, so that it never holds on to the output of a program of ours.
start_wine_session() {
    local log="$1"
    use_wine_prefix "$SORVIN_WINEPREFIX"
    "$SORVIN_SCRIPTS/wine-prefix.sh"
    if wineserver -k 2>/dev/null; then say "stopped a wineserver left running for $WINEPREFIX"; fi
    wineserver -p
    WINE_SESSION=1
    wine explorer /desktop=Default,1024x768 >"$log" 2>&1 </dev/null &
    wine cmd /c exit >>"$log" 2>&1 </dev/null || true
}

stop_wine_session() {
    if [[ -n "${WINE_SESSION:-}" ]]; then
        wineserver -k 2>/dev/null || true
        WINE_SESSION=""
    fi
}
