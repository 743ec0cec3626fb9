#!/usr/bin/env python3
"""sorvin-cli against the benchmark's exchange and a plain socket loop, in one run.

Starts the native device simulator on ADDRESS:55000 and then, each pinned to
the simulator's CPU, in interleaved rounds:
  exchange_bench --benchmark_filter=Simulator/   the plain socket loop (Raw)
                                                 and the device link's exchange
  sorvin-cli measure ADDRESS --count N --format csv --summary
                                                 the command-line tool, its summary on
                                                 (standard error is no terminal here, so
                                                 there is no progress line)
natively, and with --windows also under Wine (the wineserver pinned to the
same CPU). Prints the time per exchange of each and the ratios.

Build the presets linux-bench (and windows-bench) first, e.g. with
scripts/bench.sh, and run this as root in a loopback-only namespace:
  unshare --net sh -c 'ip link set lo up; python3 bench/cli_bench.py --windows'
"""
import argparse
import csv
import io
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 55000


def default_address():
    """The benchmark's entry in the one list of test addresses."""
    last = subprocess.run(["cmake", "-DNAME=Bench", "-P",
                           os.path.join(ROOT, "tests", "support", "TestAddresses.cmake")],
                          capture_output=True, text=True, check=True).stdout.strip()
    return "127.0.0." + last


def run_to_file(command, env=None):
    """Runs command with its output in a file (Wine's helpers may hold a pipe
    open after the program ends); returns (seconds, output, status)."""
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        status = subprocess.call(command, stdout=out, stderr=subprocess.DEVNULL, env=env)
        seconds = time.perf_counter() - start
        out.seek(0)
        return seconds, out.read().decode("utf-8", "replace"), status


def bench_exchange(pin, program, device, repetitions, env):
    env = dict(env, SORVIN_BENCH_DEVICE=device)
    _, text, status = run_to_file(
        pin + program + ["--benchmark_filter=Simulator/", "--benchmark_format=json",
                         f"--benchmark_repetitions={repetitions}"], env)
    if status != 0:
        sys.exit(f"cli_bench: {program[-1]} failed ({status})")
    results = {}
    for b in json.loads(text[text.index("{"):])["benchmarks"]:
        if b.get("run_type") == "iteration" or b.get("aggregate_name") == "median":
            us = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            results[b["run_name"].removesuffix("/real_time")] = us
    return results["Simulator/Raw"], results["Simulator/Exchange"]


def run_sorvin(pin, program, address, count, env):
    """sorvin-cli's csv, a record written per exchange (timestamp, duration_ms,
    status, reply, error), with the summary kept and printed at the end."""
    seconds, text, status = run_to_file(
        pin + program + ["measure", address, "--count", str(count), "--format", "csv",
                         "--summary"], env)
    rows = list(csv.reader(io.StringIO(text)))[1:]
    misses = sum(1 for row in rows if row[2] != "ok" or not row[3])
    # A busy machine may hold a reply past its deadline now and then: a miss
    # is counted, not an error.
    if status not in (0, 1) or len(rows) != count:
        sys.exit(f"cli_bench: sorvin-cli ended with {status} after {len(rows)} rows")
    durations = [float(row[1]) * 1000 for row in rows]
    return seconds * 1e6 / count, statistics.median(durations), misses


def measure(name, pin, exchange_bench, sorvin, args, env):
    """Rounds of the benchmark's pair and one sorvin-cli run each, interleaved so
    that the machine's drift touches all three alike; medians of the rounds."""
    device = f"{args.address}:{PORT}"
    raws, exchanges, wholes, medians, misses = [], [], [], [], 0
    for _ in range(args.repetitions):
        raw, exchange = bench_exchange(pin, exchange_bench, device, 1, env)
        whole, median, missed = run_sorvin(pin, sorvin, args.address, args.count, env)
        misses += missed
        raws.append(raw)
        exchanges.append(exchange)
        wholes.append(whole)
        medians.append(median)
    raw, exchange = statistics.median(raws), statistics.median(exchanges)
    whole, median = statistics.median(wholes), statistics.median(medians)
    print(f"{name}: per exchange (us, median of {args.repetitions} rounds): raw socket {raw:.1f}, "
          f"link's exchange {exchange:.1f}, sorvin-cli {whole:.1f} over its whole run "
          f"({args.count} exchanges, start-up and output included), "
          f"one exchange inside sorvin-cli {median:.1f}; {misses} misses in all")
    print(f"{name}: sorvin-cli / exchange {whole / exchange:.2f}x, sorvin-cli / raw {whole / raw:.2f}x, "
          f"exchange / raw {exchange / raw:.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default=default_address())
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--windows", action="store_true", help="also under Wine")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        sys.exit("cli_bench: loopback addresses only")

    native = os.path.join(ROOT, "build", "linux-bench")
    windows = os.path.join(ROOT, "build", "windows-bench")
    pin = ["taskset", "-c", str(args.cpu)]
    simulator = subprocess.Popen(
        pin + [os.path.join(native, "tools", "device_sim"), "--address", args.address,
               "--port", str(PORT), "--max-seconds", "1800"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        env = dict(os.environ)
        measure("native", pin, [os.path.join(native, "bench", "exchange_bench")],
                [os.path.join(native, "cli", "sorvin-cli")], args, env)
        if args.windows:
            env.update(WINEPREFIX=os.environ.get("SORVIN_WINEPREFIX",
                                                 os.path.join(windows, "wineprefix")),
                       WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=")
            subprocess.call(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
            subprocess.check_call(pin + ["wineserver", "-p"], env=env)
            try:
                wine = shutil.which("wine")
                measure("Wine", pin, [wine, os.path.join(windows, "bench", "exchange_bench.exe")],
                        [wine, os.path.join(windows, "cli", "sorvin-cli.exe")], args, env)
            finally:
                subprocess.call(["wineserver", "-k"], env=env)
    finally:
        simulator.terminate()
        simulator.wait()


if __name__ == "__main__":
    main()
