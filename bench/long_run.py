#!/usr/bin/env python3
"""sorvin-cli over a long run of several devices, and the timeline of reconnects.

  long_run.py devices   starts DEVICES native device simulators, one on each of
                        127.0.0.F .. 127.0.0.F+DEVICES-1 (port 55000), runs
                        sorvin-cli measure ADDRESS... --interval MS --count N
                        --format csv for MINUTES, reads its records as they come
                        and samples its resident memory (VmRSS) and CPU time
                        (utime + stime) every few seconds. Prints the records
                        per second, the RSS and the CPU time per record in the
                        run's first and last minute.
  long_run.py reconnect one simulator that resets each connection at its
                        RESET_AT-th request, sorvin-cli --reconnect --interval
                        MS --count N; prints each record that is no reading
                        (the errors and the reconnects) with its time since
                        the start and, for a reconnect, the time without a link.
  long_run.py outage    the same against a simulator that is stopped after
                        one second and started again OUTAGE seconds later:
                        each failed attempt's line on standard error, timed,
                        shows the back-off.

Build the linux preset first (cmake --workflow --preset linux) and run this as
root in a loopback-only namespace, for example
  unshare --net sh -c 'ip link set lo up; python3 bench/long_run.py devices'
"""
import argparse
import csv
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 55000


def wait_listening(address, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((address, PORT), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"long_run: no simulator listening on {address}:{PORT}")


def start_simulator(build, address, extra=()):
    sim = subprocess.Popen(
        [os.path.join(build, "tools", "device_sim"), "--address", address, "--port", str(PORT),
         "--max-seconds", "3600", *extra],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(address)
    return sim


def process_figures(pid):
    """(resident bytes, CPU seconds) of a running process, from /proc."""
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmRSS:"))
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return rss, (int(fields[11]) + int(fields[12])) / ticks


class Records:
    """Reads sorvin-cli's csv from a pipe in a thread, counting rows by status."""

    def __init__(self, stream, keep=None):
        self.count = 0
        self.by_status = {}
        self.kept = []
        self.keep = keep
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        reader = csv.DictReader(line.decode("utf-8", "replace") for line in stream)
        for row in reader:
            with self.lock:
                self.count += 1
                self.by_status[row["status"]] = self.by_status.get(row["status"], 0) + 1
                if self.keep and self.keep(row):
                    self.kept.append((time.monotonic(), row))

    def total(self):
        with self.lock:
            return self.count


def run_devices(args):
    addresses = [f"127.0.0.{args.first + i}" for i in range(args.devices)]
    sims = [start_simulator(args.build, a) for a in addresses]
    seconds = args.minutes * 60
    count = int(seconds * 1000 / args.interval) if args.interval else 10**9
    sorvin = subprocess.Popen(
        [os.path.join(args.build, "cli", "sorvin-cli"), "measure", *addresses, "--interval",
         str(args.interval), "--count", str(count), "--format", "csv"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    records = Records(sorvin.stdout)
    start = time.monotonic()
    samples = []  # (seconds since start, records, rss, cpu)
    while time.monotonic() - start < seconds and sorvin.poll() is None:
        time.sleep(args.sample)
        try:
            rss, cpu = process_figures(sorvin.pid)
        except (OSError, StopIteration):
            break
        samples.append((time.monotonic() - start, records.total(), rss, cpu))
    sorvin.terminate()
    status = sorvin.wait()
    records.thread.join(10)
    for sim in sims:
        sim.terminate()
        sim.wait()

    def window(first, last):
        (t0, r0, _, c0), (t1, r1, rss1, c1) = first, last
        per_record = (c1 - c0) / (r1 - r0) * 1e6 if r1 > r0 else float("nan")
        return {"from_s": round(t0, 1), "to_s": round(t1, 1), "records": r1 - r0,
                "records_per_s": round((r1 - r0) / (t1 - t0), 1),
                "cpu_us_per_record": round(per_record, 2), "rss_kib": rss1 // 1024}

    minute = max(1, int(60 / args.sample))
    result = {
        "devices": args.devices, "interval_ms": args.interval, "seconds": round(samples[-1][0], 1),
        "records": records.total(), "by_status": records.by_status, "exit_status": status,
        "first_minute": window(samples[0], samples[min(minute, len(samples) - 1)]),
        "last_minute": window(samples[max(0, len(samples) - 1 - minute)], samples[-1]),
        "rss_kib_min": min(s[2] for s in samples) // 1024,
        "rss_kib_max": max(s[2] for s in samples) // 1024,
    }
    print(json.dumps(result, indent=2))


class Lines:
    """Reads a stream's lines in a thread, each with its time."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            self.lines.append((time.monotonic(), line.decode("utf-8", "replace").rstrip("\n")))


def run_reconnect(args):
    address = f"127.0.0.{args.first}"
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as script:
        json.dump([{}] * (args.reset_at - 1) + [{"action": "reset"}], script)
    outage = args.mode == "outage"
    sim = start_simulator(args.build, address, [] if outage else ["--script", script.name])
    count = (args.resets * args.reset_at + args.reset_at // 2 if not outage
             else int((args.outage + 2) * 1000 / args.interval))
    start = time.monotonic()
    sorvin = subprocess.Popen(
        [os.path.join(args.build, "cli", "sorvin-cli"), "measure", address, "--reconnect",
         "--interval", str(args.interval), "--count", str(count), "--format", "csv",
         "--summary"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    records = Records(sorvin.stdout, keep=lambda row: row["status"] != "ok")
    errors = Lines(sorvin.stderr)
    if outage:
        time.sleep(1)
        sim.kill()
        sim.wait()
        time.sleep(args.outage)
        sim = start_simulator(args.build, address)
    sorvin.wait()
    records.thread.join(10)
    errors.thread.join(10)
    sim.terminate()
    sim.wait()
    os.unlink(script.name)
    what = (f"the simulator stopped after 1 s and started again {args.outage} s later" if outage
            else f"the simulator resets each connection at its request {args.reset_at}")
    print(f"sorvin-cli measure {address} --reconnect --interval {args.interval} --count {count}"
          f" ({what}): exit status {sorvin.returncode}, {records.total()} records"
          f" {records.by_status}")
    timeline = [(at, f"{row['status']:<11} " + (
        f"without a link {row['duration_ms']} ms" if row["status"] == "reconnected"
        else f"{row['error_code']}: {row['error']}")) for at, row in records.kept]
    timeline += [(at, f"stderr      {line}") for at, line in errors.lines]
    for at, line in sorted(timeline):
        print(f"  {at - start:8.3f} s  {line}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=["devices", "reconnect", "outage"])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--first", type=int, default=9, help="the first address's last part")
    parser.add_argument("--devices", type=int, default=8)
    parser.add_argument("--interval", type=int, default=10, help="ms")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--sample", type=float, default=5, help="seconds between samples")
    parser.add_argument("--resets", type=int, default=3)
    parser.add_argument("--reset-at", type=int, default=50)
    parser.add_argument("--outage", type=float, default=8, help="seconds")
    args = parser.parse_args()
    (run_devices if args.mode == "devices" else run_reconnect)(args)


if __name__ == "__main__":
    main()
