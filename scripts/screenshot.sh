#!/usr/bin/env bash
# Takes a picture of the tool's window as it opens: in the sandbox
# (sandbox.sh: a loopback-only network namespace when run as root, a virtual
# display, a Wine prefix of its own), builds Sorvin.exe if it is missing,
# starts it, waits for the window, crops the screen to it into
# docs/screenshot.png and closes the tool. It never types into the window, so
# the tool connects nowhere.
#
#   scripts/screenshot.sh [--output FILE]
#   scripts/screenshot.sh --display :N [--output FILE]   # only capture a window
#                                                        # already open on :N
# SORVIN_EXE picks another program to start (default build/windows/main/Sorvin.exe).
set -euo pipefail
SCRIPT_NAME=screenshot.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

in_sandbox=""
if [[ "${1:-}" == --in-sandbox ]]; then
    in_sandbox=1
    shift
fi
output="$SORVIN_ROOT/docs/screenshot.png"
display=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --output) output="$(realpath -m "$2")"; shift 2 ;;
        --display) display="$2"; shift 2 ;;
        *) die "unknown argument $1 (try --output FILE, --display :N)" ;;
    esac
done

# Waits (at most 30 s) for the window with the tool's caption on $DISPLAY and
# writes the picture of it to $output.
capture_window() {
    local info="" tries x y width height
    for ((tries = 0; tries < 150; tries++)); do
        info="$(xwininfo -name "$SORVIN_CAPTION" 2>/dev/null || true)"
        grep -q 'Map State: IsViewable' <<<"$info" && break
        info=""
        sleep 0.2
    done
    [[ -n "$info" ]] || die "no window \"$SORVIN_CAPTION\" on $DISPLAY after 30 s"
    sleep 1 # let it finish painting
    info="$(xwininfo -name "$SORVIN_CAPTION")"
    x="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
    y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
    width="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    height="$(sed -n 's/^ *Height: *//p' <<<"$info")"
    mkdir -p "$(dirname "$output")"
    xwd -root -silent | convert xwd:- -crop "${width}x${height}+${x}+${y}" +repage "png:$output"
    say "wrote $output (${width}x${height})"
}

if [[ -n "$display" ]]; then
    export DISPLAY="$display"
    capture_window
    exit 0
fi

# A prefix of its own, so that a test run sharing the build's prefix is never
# disturbed.
work="$SORVIN_ROOT/build/screenshot"
if [[ -z "$in_sandbox" ]]; then
    exec "$SORVIN_SCRIPTS/sandbox.sh" --wine-prefix "$work/wineprefix" --logs "$work" \
        -- "$SORVIN_SCRIPTS/screenshot.sh" --in-sandbox --output "$output"
fi

exe="${SORVIN_EXE:-$SORVIN_ROOT/build/windows/main/Sorvin.exe}"
if [[ ! -e "$exe" && -z "${SORVIN_EXE:-}" ]]; then
    say "building Sorvin.exe"
    (cd "$SORVIN_ROOT" && cmake --preset windows >/dev/null &&
        cmake --build --preset windows --target Sorvin)
fi
[[ -e "$exe" ]] || die "no program at $exe"
exe="$(realpath "$exe")"

tool_pid=""
finish() {
    if [[ -n "$tool_pid" ]]; then kill "$tool_pid" 2>/dev/null || true; fi
}
trap finish EXIT

(cd "$(dirname "$exe")" && exec wine "$exe") >"$work/tool.log" 2>&1 </dev/null &
tool_pid=$!
capture_window

# Close it as the user would (WM_CLOSE), then give it a few seconds.
wine taskkill /im "$(basename "$exe")" >/dev/null 2>&1 || true
for ((tries = 0; tries < 50; tries++)); do
    kill -0 "$tool_pid" 2>/dev/null || { tool_pid=""; break; }
    sleep 0.1
done
[[ -z "$tool_pid" ]] || say "the tool did not close within 5 s: stopping it"
