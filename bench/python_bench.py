#!/usr/bin/env python3
"""The exchange through the Python package sorvin, against the C++ link and
against pyvisa-py (the protocol guide's recipe), in one run.

Starts the native device simulator on ADDRESS:55000 and then, each pinned to
the simulator's CPU, in interleaved rounds:
  exchange_bench --benchmark_filter=Simulator/   the plain socket loop (Raw) and
                                                 the C++ link's exchange
  sorvin                                         Device.measure() in a loop
  pyvisa-py                                      the guide's ask() in a loop
  socket                                         plain Python: sendall and one recv
The two Python loops run in Debian's /usr/bin/python3 (which sees Debian's
pyvisa). Prints the time per exchange of each (medians of the rounds) and the
ratios.

Build the preset linux-bench first (scripts/bench.sh does), and run this as
root in a loopback-only namespace:
  unshare --net sh -c 'ip link set lo up; python3 bench/python_bench.py'
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import cli_bench

ROOT = cli_bench.ROOT
PORT = cli_bench.PORT
PYTHON = "/usr/bin/python3"

# One loop in a child Python: WARMUP exchanges, then COUNT timed; prints the
# microseconds per exchange. Misses are counted and printed after it.
LOOP = r"""
import os, sys, time
kind, address, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
command = "SDO? 0x44f0,4LF"
if kind == "sorvin":
    import sorvin
    device = sorvin.Device(address)
    exchange = device.measure
elif kind == "pyvisa":
    from clientsupport import guide_module
    recipe = guide_module("recipe: pyvisa", "recipe")
    device = recipe.open_device(address)
    exchange = lambda: recipe.ask(device, command)
else:
    import socket
    link = socket.create_connection((address, 55000))
    link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    line = (command + "\r\n").encode()
    def exchange():
        link.sendall(line)
        return link.recv(65536)
for _ in range(200):
    exchange()
misses = 0
start = time.perf_counter()
for _ in range(count):
    if not exchange():
        misses += 1
seconds = time.perf_counter() - start
print(seconds * 1e6 / count, misses)
"""


def python_loop(pin, kind, address, count, env):
    _, text, status = cli_bench.run_to_file(
        pin + [PYTHON, "-c", LOOP, kind, address, str(count)], env)
    if status != 0:
        sys.exit(f"python_bench: the {kind} loop failed ({status}): {text}")
    us, misses = text.split()
    return float(us), int(misses)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default=cli_bench.default_address())
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    args = parser.parse_args()
    if not args.address.startswith("127."):
        sys.exit("python_bench: loopback addresses only")

    build = os.path.join(ROOT, "build", "linux-bench")
    pin = ["taskset", "-c", str(args.cpu)]
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
               PYTHONPATH=os.pathsep.join([os.path.join(build, "python"),
                                           os.path.join(ROOT, "tests", "clients")]),
               SORVIN_GUIDE=os.path.join(ROOT, "docs", "protocol.md"))
    simulator = subprocess.Popen(
        pin + [os.path.join(build, "tools", "device_sim"), "--address", args.address,
               "--port", str(PORT), "--max-seconds", "1800"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    kinds = ["sorvin", "pyvisa", "socket"]
    try:
        time.sleep(0.5)
        raws, links, loops, misses = [], [], {k: [] for k in kinds}, dict.fromkeys(kinds, 0)
        for _ in range(args.repetitions):
            raw, link = cli_bench.bench_exchange(
                pin, [os.path.join(build, "bench", "exchange_bench")],
                f"{args.address}:{PORT}", 1, env)
            raws.append(raw)
            links.append(link)
            for kind in kinds:
                us, missed = python_loop(pin, kind, args.address, args.count, env)
                loops[kind].append(us)
                misses[kind] += missed
    finally:
        simulator.terminate()
        simulator.wait()

    def spread(values, digits=1):
        return (f"{statistics.median(values):.{digits}f} "
                f"({min(values):.{digits}f}-{max(values):.{digits}f})")

    print(f"per exchange, us, median (range) of {args.repetitions} rounds of {args.count}:")
    print(f"  C++ raw socket loop   {spread(raws)}")
    print(f"  C++ link's exchange   {spread(links)}")
    print(f"  Python, sorvin        {spread(loops['sorvin'])}   misses {misses['sorvin']}")
    print(f"  Python, pyvisa-py     {spread(loops['pyvisa'])}   misses {misses['pyvisa']}")
    print(f"  Python, plain socket  {spread(loops['socket'])}")
    # Each ratio within its round, where the machine's load fell on both alike.
    def ratio(top, bottom):
        return spread([a / b for a, b in zip(top, bottom)], 2) + "x"

    print(f"ratios, median (range) of the rounds' own: sorvin / C++ link "
          f"{ratio(loops['sorvin'], links)}, pyvisa-py / sorvin {ratio(loops['pyvisa'], loops['sorvin'])}, "
          f"sorvin / plain Python socket {ratio(loops['sorvin'], loops['socket'])}")


if __name__ == "__main__":
    main()
