#!/usr/bin/env bash
# The benchmark command: fetches the benchmark library's sources once for the
# Windows build, then, in the sandbox (sandbox.sh: what is missing installed,
# a loopback-only network namespace when run as root, a virtual display, a
# Wine prefix of its own and one Wine session), builds the presets
# linux-bench and windows-bench and runs the exchange benchmark natively and
# under Wine against the native device simulator on a loopback address, then
# the start-up benchmark under Wine. Results go to build/bench/ (JSON, one
# file per run); the last lines printed are the figures against their goals
# (bench/report.py).
# Options: --quick  fewer repetitions, for trying the command out.
set -euo pipefail
SCRIPT_NAME=bench.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$SORVIN_ROOT"

deps="$SORVIN_ROOT/build/deps/benchmark"
# The unpacked sources, whatever version the machine's release gives; the
# windows-bench preset names this folder.
benchmark_source="$deps/source"

# Copies the machine's own package sources into the folder $1 with their type
# turned into source packages (deb -> deb-src), so that the fetch below uses
# the machine's own archives and nothing of the system's is changed.
write_source_lists() {
    local parts="$1" list="" dir="" file
    eval "$(apt-config shell list Dir::Etc::sourcelist/f dir Dir::Etc::sourceparts/d)"
    rm -f "$parts"/*
    if [[ -f "$list" ]]; then
        sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' "$list" >"$parts/sources.list.list"
    fi
    for file in "$dir"*.list; do
        [[ -f "$file" ]] || continue
        sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' "$file" >"$parts/$(basename "$file")"
    done
    for file in "$dir"*.sources; do
        [[ -f "$file" ]] || continue
        sed -E 's/^Types:.*/Types: deb-src/I' "$file" >"$parts/$(basename "$file")"
    done
}

# The newest upstream tarball of the source package in $deps, if any.
benchmark_tarball() {
    find "$deps" -maxdepth 1 -name 'benchmark_*.orig.tar.*' ! -name '*.asc' -printf '%f\n' |
        sort -V | tail -n 1
}

# The library's Debian source package, downloaded with apt-get into a folder
# of its own (its own source lists and package lists) and its upstream
# tarball unpacked into $benchmark_source, whatever its version; nothing
# happens when it is unpacked already.
fetch_benchmark_source() {
    [[ -f "$benchmark_source/CMakeLists.txt" ]] && return
    mkdir -p "$deps"
    if [[ -z "$(benchmark_tarball)" ]]; then
        say "fetching the benchmark library's sources into build/deps/benchmark"
        mkdir -p "$deps/parts" "$deps/lists/partial" "$deps/cache/archives/partial"
        write_source_lists "$deps/parts"
        local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$deps/parts"
            -o "Dir::State::Lists=$deps/lists" -o "Dir::Cache=$deps/cache")
        {
            "${apt[@]}" update
            (cd "$deps" && "${apt[@]}" source --download-only benchmark)
        } >"$deps/fetch.log" 2>&1 || die "could not fetch the sources (see $deps/fetch.log)"
    fi
    local tarball
    tarball="$(benchmark_tarball)"
    [[ -n "$tarball" ]] || die "the source package has no upstream tarball (see $deps/fetch.log)"
    say "unpacking $tarball into build/deps/benchmark/source"
    rm -rf "$benchmark_source"
    mkdir -p "$benchmark_source"
    tar xf "$deps/$tarball" -C "$benchmark_source" --strip-components=1
}

# The CPU that every program of a measurement runs on: the last one.
measuring_cpu() { echo $(($(nproc) - 1)); }

if [[ "${1:-}" != --in-sandbox ]]; then
    fetch_benchmark_source
    exec "$SORVIN_SCRIPTS/sandbox.sh" --wine-prefix "$SORVIN_ROOT/build/windows-bench/wineprefix" \
        --logs "$SORVIN_ROOT/build/logs/bench" --wine-cpu "$(measuring_cpu)" \
        -- "$SORVIN_SCRIPTS/bench.sh" --in-sandbox "$@"
fi
shift

repetitions=10
startup_repetitions=3
if [[ "${1:-}" == --quick ]]; then
    repetitions=3
    startup_repetitions=1
fi

out="$SORVIN_ROOT/build/bench"
logs="$SORVIN_ROOT/build/logs"
mkdir -p "$out" "$logs"

simulator_pids=()
finish() {
    local pid
    for pid in "${simulator_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap finish EXIT

for preset in linux-bench windows-bench; do
    say "building the $preset preset (log: build/logs/$preset-build.log)"
    { cmake --preset "$preset" && cmake --build --preset "$preset"; } \
        >"$logs/$preset-build.log" 2>&1 ||
        { tail -n 30 "$logs/$preset-build.log"; die "the $preset build failed"; }
done
native="$SORVIN_ROOT/build/linux-bench"
windows="$SORVIN_ROOT/build/windows-bench"

# The device: the native simulator, for both runs, so that under Wine only
# the client side is emulated. Its own loopback address keeps it apart from
# anything else listening on the device's port.
address="127.0.0.$(cmake -DNAME=Bench -P "$SORVIN_ROOT/tests/support/TestAddresses.cmake")"
[[ "$address" =~ ^127\.0\.0\.[0-9]+$ ]] || die "no benchmark address in tests/support/TestAddresses.cmake"
device="$address:55000"
# The clients, the simulator and, for the Windows runs, the wineserver share
# one CPU: a round trip then costs what the programs do, not what waking a
# thread on another core of a virtual machine happens to cost, which varies
# more than the difference being measured. The sandbox started Xvfb, the
# wineserver and Wine's desktop on that CPU already (--wine-cpu).
cpus=$(nproc)
cpu=$(measuring_cpu)
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
"${pin[@]}" "$native/tools/device_sim" --address "$address" --port 55000 --max-seconds 3600 \
    >"$logs/bench-simulator.log" 2>&1 &
simulator_pids+=($!)
# Long replies: simulators on the next ports whose script answers every
# request with a line of that many bytes, CR LF included.
long_devices=()
port=55001
for size in 1000 16384; do
    python3 -c "import json, sys; n = int(sys.argv[1]); print(json.dumps([{'reply': ('1234567890' * 2000)[:n - 2], 'repeat': 'forever'}]))" \
        "$size" >"$out/long-$size.json"
    "${pin[@]}" "$native/tools/device_sim" --address "$address" --port "$port" --max-seconds 3600 \
        --script "$out/long-$size.json" >"$logs/bench-simulator-$port.log" 2>&1 &
    simulator_pids+=($!)
    long_devices+=("$size@$address:$port")
    port=$((port + 1))
done
sleep 0.5
for pid in "${simulator_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || die "a simulator did not start (see $logs/bench-simulator*.log)"
done
export SORVIN_BENCH_DEVICE="$device"
SORVIN_BENCH_LONG="$(IFS=,; echo "${long_devices[*]}")"
export SORVIN_BENCH_LONG

runs=(--benchmark_repetitions="$repetitions" --benchmark_display_aggregates_only=true)

say "exchange benchmark, native ($repetitions repetitions)"
"${pin[@]}" "$native/bench/exchange_bench" "${runs[@]}" \
    --benchmark_out="$out/exchange-native.json" --benchmark_out_format=json

# From here on this shell and every Windows program it starts run on the
# simulator's CPU too.
[[ ${#pin[@]} -eq 0 ]] || taskset -pc "$cpu" $$ >/dev/null

# Paths handed to the Windows programs, in Wine's own form.
wine_path() { winepath -w "$1" 2>/dev/null; }

say "exchange benchmark, under Wine ($repetitions repetitions)"
"$SORVIN_SCRIPTS/wine_run" "$windows/bench/exchange_bench.exe" "${runs[@]}" \
    --benchmark_out="$(wine_path "$out/exchange-wine.json")" --benchmark_out_format=json

# Wineserver requests per exchange: the server answers each request with one
# write to the client's reply pipe, so its writes, counted with strace (the
# counts only; no time of a traced run is used), are its requests. Two runs
# of different length, and the difference per exchange, take out what the
# program's start and end cost. Without strace they are not counted: the
# server's context switches, tried before, miss the requests that it answers
# without going to sleep in between.
prefix_wineserver() {
    local pid
    for pid in $(pgrep -x 'wineserver(64)?'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
            return
        fi
    done
}
# The writes of the server $1 while $2 exchanges of benchmark $3 run.
server_writes() {
    local server="$1" n="$2" name="$3" counts tracer
    counts="$(mktemp)"
    strace -c -f -e trace=write,writev -p "$server" -o "$counts" 2>/dev/null &
    tracer=$!
    sleep 0.5
    SORVIN_BENCH_ITERATIONS=$n "$SORVIN_SCRIPTS/wine_run" "$windows/bench/exchange_bench.exe" \
        --benchmark_filter="^$name/" >/dev/null 2>&1
    sleep 0.3
    kill -INT "$tracer"
    wait "$tracer" 2>/dev/null || true
    awk '$NF == "write" || $NF == "writev" {n += $4} END {print n + 0}' "$counts"
    rm -f "$counts"
}
count_requests() {
    local name="$1" server="$2" short long
    short=$(server_writes "$server" 2000 "$name")
    long=$(server_writes "$server" 12000 "$name")
    python3 -c "print('$name', round(($long - $short) / 10000, 2))"
}
server=$(prefix_wineserver)
if [[ -n "$server" ]] && command -v strace >/dev/null; then
    say "wineserver requests per exchange (wineserver $server)"
    {
        for round in 1 2 3; do
            count_requests Simulator/Raw "$server"
            count_requests Simulator/Exchange "$server"
        done
    } | tee "$out/wineserver-requests.txt"
else
    say "no wineserver of $WINEPREFIX found, or no strace: requests not counted"
    rm -f "$out/wineserver-requests.txt"
fi

say "start-up benchmark, under Wine ($startup_repetitions repetitions)"
"$SORVIN_SCRIPTS/wine_run" "$windows/bench/startup_bench.exe" \
    --benchmark_repetitions="$startup_repetitions" --benchmark_display_aggregates_only=true \
    --benchmark_out="$(wine_path "$out/startup-wine.json")" --benchmark_out_format=json

{
    echo "machine: $cpus CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')," \
        "$(free -g | awk '/^Mem:/ {print $2}') GiB memory, $(wine --version)"
    python3 "$SORVIN_ROOT/bench/report.py" "$out"
} | tee "$out/summary.txt"
