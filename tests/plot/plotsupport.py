"""For the chart's tests and the documentation's picture: runs made up of
records, the chart of them written by plot_sample (the chart's own code), a
picture of it taken by headless Chromium, read back with Pillow.

PLOT_SAMPLE names plot_sample and SORVIN_CHROMIUM the browser (ctest sets
both). Every child process has a time limit.

    python3 plotsupport.py picture OUT.png    # the documentation's picture
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

START_MS = 1798249339123      # 2026-12-26T01:42:19.123Z
BROWSER_LIMIT = 60            # seconds for one screenshot
SAMPLE_LIMIT = 60

SERIES = (0x1F, 0x77, 0xB4)   # the colours that the chart draws with
MISS = (0xFF, 0x7F, 0x0E)
ERROR = (0xD6, 0x27, 0x28)
WHITE = (0xFF, 0xFF, 0xFF)


def run(count, interval_ms, misses=(), errors=(), others=(), seed=14):
    """A run of count exchanges, interval_ms apart or back to back when an
    exchange takes longer: readings that drift and scatter about 12.34, reply
    times of a few tenths of a millisecond; the indices in misses get no reply
    within the 100 ms deadline, those in errors an error, those in others a
    reply that is not a number. Records are (sent_ms, took_us, status, text)."""
    random_ = random.Random(seed)
    misses, errors, others = set(misses), set(errors), set(others)
    records = []
    sent_ms = START_MS
    for i in range(count):
        if i in misses:
            record = (sent_ms, 100000 + random_.randrange(400), "timeout", "")
        elif i in errors:
            record = (sent_ms, random_.randrange(50, 900), "error",
                      "line too long: <\x1b[2K> & more")
        else:
            value = 12.34 + 0.004 * math.sin(i / 240) + random_.gauss(0, 0.0006)
            text = "ERR?" if i in others else "%.4f" % value
            record = (sent_ms, int(random_.lognormvariate(math.log(380), 0.25)), "ok", text)
        records.append(record)
        sent_ms += max(interval_ms, math.ceil(record[1] / 1000))
    return records


def write_svg(records, interval_ms, svg, title="sorvin-cli measure 127.0.0.1"):
    """The chart of records, with their summary, written to the file svg."""
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".tsv", delete=False) as f:
        for sent_ms, took_us, status, text in records:
            f.write("%d\t%d\t%s\t%s\n" % (sent_ms, took_us, status, text))
    try:
        subprocess.run([os.environ["PLOT_SAMPLE"], str(interval_ms), f.name, svg, title],
                       check=True, timeout=SAMPLE_LIMIT, stdin=subprocess.DEVNULL)
    finally:
        os.unlink(f.name)


def screenshot(svg, png, width, height):
    """Opens the file svg in headless Chromium, with a new empty profile and
    every background connection off, and saves the page as png."""
    browser = shutil.which(os.environ.get("SORVIN_CHROMIUM", "chromium"))
    if not browser:
        raise RuntimeError("no chromium here: scripts/setup.sh installs it")
    with tempfile.TemporaryDirectory() as profile:
        arguments = [browser, "--headless",
                     "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height), "--screenshot=" + png]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        arguments.append("file://" + os.path.abspath(svg))
        environment = dict(os.environ, HOME=profile)
        subprocess.run(arguments, check=True, timeout=BROWSER_LIMIT, env=environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def read_png(path):
    """(width, height, pixels) of the PNG at path, read by Pillow; pixels: a
    list of (r, g, b) rows."""
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        width, height = rgb.size
        pixels = list(rgb.getdata())
    return width, height, [pixels[y * width:(y + 1) * width] for y in range(height)]


def picture(png):
    """The documentation's picture: a ten-minute run at 100 ms, with a burst
    of misses, a few scattered ones, two errors and a reply that is not a
    number."""
    records = run(6000, 100, misses=[900, 2400, 2401, 2402, 2403, 4100, 5333],
                  errors=[1500, 4800], others=[3300])
    with tempfile.TemporaryDirectory() as work:
        svg = os.path.join(work, "plot.svg")
        write_svg(records, 100, svg)
        width, height = svg_size(svg)
        screenshot(svg, png, width, height)


def svg_size(svg):
    """The width and height that the document at svg asks for, in pixels."""
    root = ET.parse(svg).getroot()
    return math.ceil(float(root.get("width"))), math.ceil(float(root.get("height")))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "picture":
        sys.exit("usage: plotsupport.py picture OUT.png")
    picture(sys.argv[2])
