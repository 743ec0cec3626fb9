#!/usr/bin/env bash
# Makes the private Wine prefix once: initialised, with Tahoma and Marlett among its fonts
# and Wine's virtual desktop turned on (frames and focus without a window
# manager, no stall when a modal box closes). A stamp makes later runs instant.
# The prefix is $SORVIN_WINEPREFIX, by default the one lib.sh names.
set -euo pipefail
SCRIPT_NAME=wine_prefix.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

prefix="$SORVIN_WINEPREFIX"
fonts=(/usr/share/wine/fonts/tahoma*.ttf /usr/share/wine/fonts/marlett.ttf)

# Waits until the prefix's wineserver has ended, which it does once Wine's
# programs of the start-up have. Now and then Wine's desktop, started for `wine reg`,
# stays instead, and the wait would last for ever: after a minute the
# wineserver is stopped, which writes the registry out just the same.
wait_for_wineserver() {
    timeout 60 wineserver -w || { echo "stopping the wineserver after 60 s"; wineserver -k; }
}

# Tahoma for the window's text metrics, Marlett for the caption buttons' glyphs.
copy_fonts() {
    cp "${fonts[@]}" "$prefix/drive_c/windows/Fonts/"
}

if [[ -e "$(wine_prefix_stamp "$prefix")" ]]; then
    [[ -e "$prefix/drive_c/windows/Fonts/marlett.ttf" ]] || copy_fonts
    exit 0
fi

mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
log="$(dirname "$prefix")/wineprefix.log"
use_wine_prefix "$prefix"
say "initialising the Wine prefix $prefix (log: $log)"
{
    wineboot -i
    wait_for_wineserver
    copy_fonts
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
    wait_for_wineserver
} >"$log" 2>&1 || die "could not initialise $prefix (see $log)"
date -u +%FT%TZ >"$(wine_prefix_stamp "$prefix")"
