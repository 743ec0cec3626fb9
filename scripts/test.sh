#!/usr/bin/env bash
# The test command: installs what is missing, builds and runs every test: the
# native build, the native build again under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzz run of the line reader, and the
# Windows cross build under Wine on a private virtual display, all inside a
# network namespace that has only the loopback (when run as root). Ends with one line "N passed, N failed"; the
# exit status is non-zero when a test or a build failed. Logs go to build/logs/.
set -euo pipefail
SCRIPT_NAME=test.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$SORVIN_ROOT"

[[ "${SORVIN_NETNS:-}" == 1 ]] || "$SORVIN_SCRIPTS/setup.sh"
enter_loopback_namespace "$SORVIN_SCRIPTS/test.sh" "$@"

logs="$SORVIN_ROOT/build/logs"
mkdir -p "$logs"
export SORVIN_WINEPREFIX="${SORVIN_WINEPREFIX:-$SORVIN_ROOT/build/windows/wineprefix}"
use_wine_prefix "$SORVIN_WINEPREFIX"

finish() {
    stop_wine_session
    stop_xvfb
}
trap finish EXIT

start_xvfb "$logs/xvfb.log"
say "virtual display $DISPLAY"
start_wine_session "$logs/wine-desktop.log"

passed=0
failed=0
broken=0

# Adds one ctest run's counts from its log ($1) to the totals.
count_results() {
    local line total bad
    line="$(grep -E 'tests? passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)"
    if [[ -z "$line" ]]; then
        grep -q 'No tests were found' "$1" || broken=1
        return
    fi
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")"
    total="$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")"
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# Configures, builds and tests one preset ($1); goes on whatever happens.
run_preset() {
    local preset="$1"
    say "configuring and building the $preset preset (log: build/logs/$preset-build.log)"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } \
        >"$logs/$preset-build.log" 2>&1; then
        tail -n 30 "$logs/$preset-build.log"
        say "the $preset build failed (see build/logs/$preset-build.log)"
        broken=1
        return
    fi
    say "testing the $preset preset (log: build/logs/$preset-test.log)"
    ctest --preset "$preset" 2>&1 | tee "$logs/$preset-test.log" || true
    count_results "$logs/$preset-test.log"
}

run_preset linux
run_preset linux-sanitize
run_preset fuzz
run_preset windows

echo "$passed passed, $failed failed"
[[ $failed -eq 0 && $broken -eq 0 ]]
