#!/usr/bin/env bash
# last_line.sh FILE -- COMMAND [ARGUMENT...]
# Runs COMMAND with its output and errors passed on through pipes of their
# own; once it has ended and every process that still holds one of them has
# let it go (a Wine process on its way out, say), prints the line that
# COMMAND left in FILE, so that this line is the last of all. A holder that
# keeps them longer than LAST_LINE_DRAIN_SECONDS (default 10) after COMMAND
# ended is waited for no more. The exit status is COMMAND's; a COMMAND that
# left no FILE is reported, with status 1 when its own was 0.
set -euo pipefail
SCRIPT_NAME=last_line.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 3 && "$2" == -- ]] || die "usage: last_line.sh FILE -- COMMAND [ARGUMENT...]"
line_file="$1"
shift 2
drain_seconds="${LAST_LINE_DRAIN_SECONDS:-10}"

pipes="$(mktemp -d)"
readers=()
finish() {
    if [[ ${#readers[@]} -gt 0 ]]; then kill "${readers[@]}" 2>/dev/null || true; fi
    rm -rf "$pipes"
}
trap finish EXIT
mkfifo "$pipes/output" "$pipes/errors"
cat <"$pipes/output" &
readers+=($!)
cat <"$pipes/errors" >&2 &
readers+=($!)

rm -f "$line_file"
status=0
"$@" >"$pipes/output" 2>"$pipes/errors" || status=$?

# Each reader ends when the last holder of its pipe has let it go.
held() { kill -0 "${readers[0]}" 2>/dev/null || kill -0 "${readers[1]}" 2>/dev/null; }
for ((tenths = 0; tenths < drain_seconds * 10; tenths++)); do
    held || break
    sleep 0.1
done
if held; then
    say "output still held open $drain_seconds s after the command ended: not waited for" >&2
    kill "${readers[@]}" 2>/dev/null || true
fi
wait "${readers[@]}" 2>/dev/null || true
readers=()

if [[ ! -s "$line_file" ]]; then
    say "the command left no last line in $line_file" >&2
    [[ $status -ne 0 ]] || status=1
else
    cat "$line_file"
fi
exit "$status"
