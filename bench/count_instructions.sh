#!/usr/bin/env bash
# User instructions per exchange, counted with callgrind (repeatable, unlike
# times): the native benchmark's raw loop and the link's exchange against
# native simulators on a loopback address, with 9-byte replies and with
# replies of 1,000 and 16,384 bytes on the wire. Each pair runs twice, 2,000
# and 12,000 exchanges, and the difference per exchange takes out the
# program's start and end. Run inside a loopback-only network namespace
# after building the linux-bench preset:
#   unshare --net sh -c 'ip link set lo up; bench/count_instructions.sh'
# Options: --annotate  also print the functions of the 12,000-exchange runs.
# The callgrind files stay in build/bench/callgrind/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/linux-bench"
out="$root/build/bench/callgrind"
mkdir -p "$out"
annotate=0
[[ "${1:-}" == --annotate ]] && annotate=1

address=127.0.0.$(cmake -DNAME=Bench -P "$root/tests/support/TestAddresses.cmake")
[[ "$address" =~ ^127\.0\.0\.[0-9]+$ ]] || { echo "no benchmark address" >&2; exit 1; }

pids=()
finish() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap finish EXIT

# The simulators: the device's own replies on 55000, long lines on 55001 and
# 55002 (a script whose one entry answers every request).
"$bin/tools/device_sim" --address "$address" --port 55000 --max-seconds 3600 >"$out/sim-55000.log" 2>&1 &
pids+=($!)
port=55001
long=()
for size in 1000 16384; do
    python3 -c "import json, sys; n = int(sys.argv[1]); print(json.dumps([{'reply': ('1234567890' * 2000)[:n - 2], 'repeat': 'forever'}]))" \
        "$size" >"$out/long-$size.json"
    "$bin/tools/device_sim" --address "$address" --port "$port" --max-seconds 3600 \
        --script "$out/long-$size.json" >"$out/sim-$port.log" 2>&1 &
    pids+=($!)
    long+=("$size@$address:$port")
    port=$((port + 1))
done
sleep 0.5
export SORVIN_BENCH_DEVICE="$address:55000"
SORVIN_BENCH_LONG="$(IFS=,; echo "${long[*]}")"
export SORVIN_BENCH_LONG

# The client's instructions for n exchanges of benchmark $1.
instructions() {
    local name="$1" n="$2" file
    file="$out/$(echo "$name" | tr / -)-$n.out"
    SORVIN_BENCH_ITERATIONS=$n valgrind --tool=callgrind --callgrind-out-file="$file" \
        "$bin/bench/exchange_bench" --benchmark_filter="^$name/" >/dev/null 2>"$file.log"
    awk '/^summary:/ {print $2}' "$file"
}

printf '%-22s %14s\n' benchmark "instr/exchange"
for name in Simulator/Raw Simulator/Exchange Long1000/Raw Long1000/Exchange \
    Long16384/Raw Long16384/Exchange; do
    short=$(instructions "$name" 2000)
    longer=$(instructions "$name" 12000)
    printf '%-22s %14.1f\n' "$name" "$(python3 -c "print(($longer - $short) / 10000)")"
    if [[ $annotate == 1 ]]; then
        callgrind_annotate --inclusive=no "$out/$(echo "$name" | tr / -)-12000.out" 2>/dev/null |
            sed -n "/^Ir/,\$p" | grep -v "ld-linux\|dl-" | head -n 30 || true
    fi
done
