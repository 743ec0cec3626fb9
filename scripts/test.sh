#!/usr/bin/env bash
# The test command: builds and runs every test in the sandbox (sandbox.sh:
# what is missing installed, a loopback-only network namespace when run as
# root, a virtual display, the build's Wine prefix and one Wine session). The
# workflow presets (CMakePresets.json), each run even when one before failed:
# the native build, the native build again under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzz run of the line reader, and the
# Windows cross build under Wine. Ends with one line "N passed, N failed",
# counted from ctest's JUnit files; the exit status is non-zero when a test or
# a build failed or a preset ran no test. Logs go to build/logs/.
# The run in the sandbox leaves that line in build/logs/summary.txt, and it is
# printed once the sandbox has torn down the Wine session and whatever Wine
# printed on its way out has come (last_line.sh), so that it is the last line.
set -euo pipefail
SCRIPT_NAME=test.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
logs="$SORVIN_ROOT/build/logs"
summary="$logs/summary.txt"
if [[ "${1:-}" != --in-sandbox ]]; then
    mkdir -p "$logs"
    exec "$SORVIN_SCRIPTS/last_line.sh" "$summary" -- \
        "$SORVIN_SCRIPTS/sandbox.sh" -- "$SORVIN_SCRIPTS/test.sh" --in-sandbox "$@"
fi
cd "$SORVIN_ROOT"

mkdir -p "$logs"
passed=0
failed=0
skipped=0
broken=0

# Adds the counts of one preset's JUnit file ($2) to the totals; a preset ($1)
# that leaves no file, or one without a test, is broken.
count_results() {
    local preset="$1" junit="$2" line counts total
    line="$("$SORVIN_SCRIPTS/junit_counts.py" "$junit")" || line=""
    read -r -a counts <<<"$line"
    if [[ ${#counts[@]} -ne 3 ]]; then
        say "the $preset preset left no readable test results in ${junit#"$SORVIN_ROOT/"}"
        broken=1
        return
    fi
    total=$((counts[0] + counts[1] + counts[2]))
    if [[ $total -eq 0 ]]; then
        say "the $preset preset ran no test"
        broken=1
    fi
    passed=$((passed + counts[0]))
    failed=$((failed + counts[1]))
    skipped=$((skipped + counts[2]))
}

# Runs the workflow preset $1 (configure, build, test; presets of that name)
# and goes on whatever happens. The whole output goes to its log and the
# test step's also here. The test preset writes the JUnit file: none means
# that the configure or the build step failed.
run_preset() {
    local preset="$1" junit="$logs/$1-junit.xml" log="$logs/$1.log"
    say "configuring, building and testing the $preset preset (log: build/logs/$preset.log)"
    rm -f "$junit"
    cmake --workflow --preset "$preset" 2>&1 | tee "$log" |
        awk '/^Executing workflow step [0-9]+ of [0-9]+: test preset/ { on = 1 } on' || true
    if [[ ! -f "$junit" ]]; then
        tail -n 30 "$log"
        say "the $preset build failed (see build/logs/$preset.log)"
        broken=1
        return
    fi
    count_results "$preset" "$junit"
}

run_preset linux
run_preset linux-sanitize
run_preset fuzz
run_preset windows

[[ $skipped -eq 0 ]] || say "$skipped tests skipped or disabled"
echo "$passed passed, $failed failed" >"$summary"
[[ $failed -eq 0 && $broken -eq 0 ]]
