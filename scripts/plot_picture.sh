#!/usr/bin/env bash
# Makes the documentation's picture of the chart that sorvin-cli writes for
# --plot: builds plot_sample (which charts records with the chart's own code)
# in the native build if it is missing, has it chart a fixed ten-minute run of
# made-up records (tests/plot/plotsupport.py: a reading every 100 ms, a burst
# of misses, scattered ones, two errors), and has headless Chromium take the
# picture into docs/plot.png. Runs in a network namespace whose only
# interface is the loopback when it can (root and unshare), so that the
# browser reaches nothing; installs what is missing first (setup.sh).
#
#   scripts/plot_picture.sh [--output FILE]
set -euo pipefail
SCRIPT_NAME=plot_picture.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

in_namespace=""
if [[ "${1:-}" == --in-namespace ]]; then
    in_namespace=1
    shift
fi
output="$SORVIN_ROOT/docs/plot.png"
while [[ $# -gt 0 ]]; do
    case "$1" in
        --output) [[ $# -ge 2 ]] || die "--output needs a file"; output="$(realpath -m "$2")"; shift 2 ;;
        *) die "unknown argument $1 (try --output FILE)" ;;
    esac
done

if [[ -z "$in_namespace" ]]; then
    "$SORVIN_SCRIPTS/setup.sh"
    sample="$SORVIN_ROOT/build/linux/tests/plot/plot_sample"
    if [[ ! -x "$sample" ]]; then
        say "building plot_sample"
        (cd "$SORVIN_ROOT" && cmake --preset linux >/dev/null &&
            cmake --build --preset linux --target plot_sample)
    fi
    if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && unshare --net true 2>/dev/null; then
        exec unshare --net -- "$SORVIN_SCRIPTS/plot_picture.sh" --in-namespace --output "$output"
    fi
    say "no network namespace here (needs root and unshare --net): going on without it"
fi

mkdir -p "$(dirname "$output")"
PLOT_SAMPLE="$SORVIN_ROOT/build/linux/tests/plot/plot_sample" \
    /usr/bin/python3 "$SORVIN_ROOT/tests/plot/plotsupport.py" picture "$output"
say "wrote $output"
