# shellcheck shell=bash
# Shared facts and helpers of the scripts in this folder; sourced, never run.
# Gives the repository root, messages, the Wine prefix and Wine's environment.
# Callers set SCRIPT_NAME and run under `set -euo pipefail`.

# shellcheck disable=SC2034 # used by the scripts that source this file
SORVIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SORVIN_SCRIPTS="$SORVIN_ROOT/scripts"
SORVIN_CAPTION="Sorvin - Example (Brenmoor)"

# The Wine prefix in which the Windows build's programs run: the one that the
# caller names, else the test build's own (made by wine_prefix.sh).
SORVIN_WINEPREFIX="${SORVIN_WINEPREFIX:-$SORVIN_ROOT/build/windows/wineprefix}"

say() { printf '%s: %s\n' "$SCRIPT_NAME" "$*"; }
die() { printf '%s: %s\n' "$SCRIPT_NAME" "$*" >&2; exit 1; }

# Exports what every Wine start of ours needs. $1: the prefix.
use_wine_prefix() {
    export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
}

# The file that wine_prefix.sh leaves in a prefix once it is ready; $1: the prefix.
wine_prefix_stamp() { printf '%s/.sorvin-ready' "$1"; }
