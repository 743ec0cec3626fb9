#!/usr/bin/env python3
"""Reads the benchmark runs that scripts/bench.sh leaves in a folder
(exchange-native.json, exchange-wine.json, startup-wine.json) and prints the
figures beside their goals: medians over the repetitions, worst cases over
all of them. A file that is missing is left out; a figure that is missing
shows as "-"."""
import json
import statistics
import sys
from pathlib import Path

UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def runs(path):
    """The single repetitions of each benchmark, by name without suffixes."""
    if not path.exists():
        return None
    found = {}
    for run in json.loads(path.read_text())["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name = "/".join(p for p in run["run_name"].split("/")
                        if not p.startswith(("real_time", "iterations:", "repeats:", "manual_time")))
        found.setdefault(name, []).append(run)
    return found


def median(found, name, key, scale_to=None):
    values = []
    for run in (found or {}).get(name, []):
        value = run.get(key)
        if value is None:
            continue
        if scale_to:
            value *= UNIT[run["time_unit"]] / UNIT[scale_to]
        values.append(value)
    return statistics.median(values) if values else None


def worst(found, name, key):
    values = [run[key] for run in (found or {}).get(name, []) if key in run]
    return max(values) if values else None


def ratio(a, b):
    return a / b if a is not None and b else None


def show(value, form):
    return "-" if value is None else form.format(value)


def verdict(ok):
    return "-" if ok is None else ("met" if ok else "MISSED")


# The exchange against the raw socket calls, both against the simulator:
# on Windows the exchange posts an overlapped receive where raw makes a plain
# blocking recv, and Wine adds to what each call costs. The in-process pair
# is shown without a goal: under Wine its responder thread runs under Wine
# too and makes the raw client take the slow path as well, so it cannot show
# the client's cost.
ROUND_TRIP_GOAL = {"native": 1.06, "Wine": 1.20}
DEADLINE_PAST_GOAL_MS = 5.0


def exchange_rows(found, platform):
    goal = ROUND_TRIP_GOAL[platform]
    raw = median(found, "RoundTrip/Raw", "real_time", "us")
    exchange = median(found, "RoundTrip/Exchange", "real_time", "us")
    sim_raw = median(found, "Simulator/Raw", "real_time", "us")
    sim_exchange = median(found, "Simulator/Exchange", "real_time", "us")
    sim = ratio(sim_exchange, sim_raw)
    past_median = median(found, "Deadline", "past_ms_median")
    past_max = worst(found, "Deadline", "past_ms_max")
    cpu = median(found, "Deadline", "cpu_time", "ms")
    wall = median(found, "Deadline", "real_time", "ms")
    flood = worst(found, "Flood", "buffer_bytes_max")
    long_rows = []
    for size in ("1000", "16384"):
        long_raw = median(found, f"Long{size}/Raw", "real_time", "us")
        long_exchange = median(found, f"Long{size}/Exchange", "real_time", "us")
        long_rows += [
            (f"{size}-byte replies, raw (us)", show(long_raw, "{:.1f}"), ""),
            (f"{size}-byte replies, exchange (us)", show(long_exchange, "{:.1f}"), ""),
            ("  exchange / raw", show(ratio(long_exchange, long_raw), "{:.2f}x"), ""),
        ]
    return [
        ("in-process round trip, raw (us)", show(raw, "{:.1f}"), ""),
        ("in-process round trip, exchange (us)", show(exchange, "{:.1f}"), ""),
        ("  exchange / raw (no goal)", show(ratio(exchange, raw), "{:.2f}x"), ""),
        ("simulator round trip, raw (us)", show(sim_raw, "{:.1f}"), ""),
        ("simulator round trip, exchange (us)", show(sim_exchange, "{:.1f}"), ""),
        ("  exchange / raw", show(sim, "{:.2f}x"),
         "<= 1.06x native, 1.20x Wine: "
         + f"{verdict(None if sim is None else sim <= goal)} ({goal:.2f}x)"),
    ] + long_rows + [
        ("deadline, past 100 ms (ms, median)", show(past_median, "{:.3f}"),
         "<= 5 ms: " + verdict(None if past_median is None
                               else past_median <= DEADLINE_PAST_GOAL_MS)),
        ("deadline, past 100 ms (ms, max)", show(past_max, "{:.2f}"),
         "<= 5 ms: " + verdict(None if past_max is None else past_max <= DEADLINE_PAST_GOAL_MS)),
        ("CPU per 100 ms reading (ms)", show(cpu, "{:.3f}"),
         "no busy wait (< 1% of the wait): "
         + verdict(None if cpu is None or not wall else cpu / wall < 0.01)),
        ("flood, peak input buffer (bytes)", show(flood, "{:.0f}"),
         "bounded (<= 16384 + 32768): " + verdict(None if flood is None else flood <= 49152)),
    ]


def requests(folder):
    """Wineserver requests per exchange by benchmark: the median of the
    rounds that scripts/bench.sh counted, or None."""
    path = folder / "wineserver-requests.txt"
    if not path.exists():
        return None
    counts = {}
    for line in path.read_text().split("\n"):
        parts = line.split()
        if len(parts) == 2:
            counts.setdefault(parts[0], []).append(float(parts[1]))
    return {name: statistics.median(values) for name, values in counts.items()}


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    native = runs(folder / "exchange-native.json")
    wine = runs(folder / "exchange-wine.json")
    rows_native = exchange_rows(native, "native") if native is not None else None
    rows_wine = exchange_rows(wine, "Wine") if wine is not None else None
    base = rows_native or rows_wine or []
    print(f"{'':38} {'native':>10} {'Wine':>10}   goal")
    for i, (label, _, goal) in enumerate(base):
        n = rows_native[i][1] if rows_native else "-"
        w = rows_wine[i][1] if rows_wine else "-"
        goals = [g for g in ((rows_native[i][2] if rows_native else ""),
                             (rows_wine[i][2] if rows_wine else "")) if g]
        goal_text = ""
        if goals:
            head = goals[0].split(": ")[0]
            goal_text = head + ": " + " / ".join(g.split(": ")[1] for g in goals)
        print(f"{label:38} {n:>10} {w:>10}   {goal_text}")

    counted = requests(folder)
    if counted:
        for name in ("Simulator/Raw", "Simulator/Exchange"):
            label = f"wineserver requests per exchange, {name.split('/')[1].lower()}"
            print(f"{label:38} {'':>10} {show(counted.get(name), '{:.2f}'):>10}")

    startup = runs(folder / "startup-wine.json")
    if startup is not None:
        sorvin = median(startup, "Startup/Sorvin", "real_time", "ms")
        empty = median(startup, "Startup/EmptyWindow", "real_time", "ms")
        print(f"{'start-up under Wine, Sorvin.exe (ms)':38} {'':>10} {show(sorvin, '{:.0f}'):>10}")
        print(f"{'start-up under Wine, empty window (ms)':38} {'':>10} {show(empty, '{:.0f}'):>10}")
        print(f"{'  Sorvin / empty window':38} {'':>10} {show(ratio(sorvin, empty), '{:.2f}x'):>10}")


if __name__ == "__main__":
    main()
