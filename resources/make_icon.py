#!/usr/bin/env python3
"""Draws the application icon, a measuring dial, and writes it as MAINICON.ico.

The icon holds five images, 256, 48, 32, 24 and 16 pixels square, 32 bits per
pixel with alpha: the 256-pixel one as PNG, the others as bottom-up DIBs with
an AND mask, which is what every icon reader takes. The picture is plain
geometry (discs, rings, arcs and round-ended strokes) rendered with signed
distances, so the edges are anti-aliased at every size; the small sizes drop
detail that would only blur. Standard library only, and the output is the same
bytes on every run.

Regenerate after changing this file (from any directory):
    python3 resources/make_icon.py            # writes resources/MAINICON.ico
    python3 resources/make_icon.py --check    # fails if MAINICON.ico is stale
    python3 resources/make_icon.py --png DIR  # also writes each size as PNG
"""

import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (256, 48, 32, 24, 16)
HERE = Path(__file__).resolve().parent
OUTPUT = HERE / "MAINICON.ico"

BEZEL = (0x24, 0x33, 0x45)
FACE = (0xF5, 0xF7, 0xFA)
TICK = (0x2E, 0x3B, 0x4B)
SCALE = (0x1F, 0x9E, 0x89)
NEEDLE = (0xE2, 0x47, 0x2C)
HUB = (0x24, 0x33, 0x45)

# The scale runs clockwise over 270 degrees, from lower left to lower right;
# angles are in degrees, 0 pointing up, growing clockwise.
SCALE_FROM, SCALE_TO = -135.0, 135.0
NEEDLE_ANGLE = 40.0


def direction(angle):
    rad = math.radians(angle)
    return math.sin(rad), -math.cos(rad)


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half_width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half_width


def arc(cx, cy, r, half_width, start, end):
    """A ring between two angles, with round ends."""
    ends = [(cx + r * dx, cy + r * dy) for dx, dy in map(direction, (start, end))]

    def distance(x, y):
        angle = math.degrees(math.atan2(x - cx, cy - y))
        if start <= angle <= end:
            return abs(math.hypot(x - cx, y - cy) - r) - half_width
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half_width

    return distance


def stroke(x0, y0, x1, y1, half_width):
    """A straight line with round ends."""
    vx, vy = x1 - x0, y1 - y0
    length2 = vx * vx + vy * vy

    def distance(x, y):
        t = max(0.0, min(1.0, ((x - x0) * vx + (y - y0) * vy) / length2))
        return math.hypot(x - x0 - t * vx, y - y0 - t * vy) - half_width

    return distance


def dial(size):
    """The layers of the picture for one size, back to front, in pixel units."""
    c = size / 2.0
    u = size / 16.0  # one pixel of the 16-pixel image
    small = size <= 24
    layers = [
        (disc(c, c, 7.5 * u), BEZEL),
        (disc(c, c, (5.9 if small else 6.3) * u), FACE),
    ]
    if size >= 32:
        layers.append((arc(c, c, 4.7 * u, 0.32 * u, 60.0, SCALE_TO), SCALE))
    ticks = 7 if size >= 48 else (5 if size >= 24 else 3)
    inner = 4.2 if small else 4.6
    for i in range(ticks):
        angle = SCALE_FROM + i * (SCALE_TO - SCALE_FROM) / (ticks - 1)
        dx, dy = direction(angle)
        outer = 5.5 if small else 5.8
        half = (0.55 if small else 0.32) * u
        layers.append((stroke(c + inner * u * dx, c + inner * u * dy,
                              c + outer * u * dx, c + outer * u * dy, half), TICK))
    dx, dy = direction(NEEDLE_ANGLE)
    reach = (4.6 if small else 4.9) * u
    layers.append((stroke(c - 0.8 * u * dx, c - 0.8 * u * dy, c + reach * dx, c + reach * dy,
                          (0.75 if small else 0.5) * u), NEEDLE))
    layers.append((disc(c, c, (1.3 if small else 1.1) * u), HUB))
    return layers


def render(size):
    """RGBA rows, top row first, with straight (not premultiplied) alpha."""
    layers = dial(size)
    rows = []
    for py in range(size):
        row = bytearray()
        y = py + 0.5
        for px in range(size):
            x = px + 0.5
            r = g = b = a = 0.0
            for distance, colour in layers:
                cover = min(1.0, max(0.0, 0.5 - distance(x, y)))
                if cover == 0.0:
                    continue
                out = cover + a * (1.0 - cover)
                r = (colour[0] * cover + r * a * (1.0 - cover)) / out
                g = (colour[1] * cover + g * a * (1.0 - cover)) / out
                b = (colour[2] * cover + b * a * (1.0 - cover)) / out
                a = out
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows and AND mask, bottom-up."""
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    entries, bodies = b"", b""
    for size, body in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(body), offset)
        offset += len(body)
        bodies += body
    return out + entries + bodies


def build(png_dir=None):
    images = []
    for size in SIZES:
        rows = render(size)
        if png_dir:
            (png_dir / f"MAINICON-{size}.png").write_bytes(png(size, rows))
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    return icon(images)


def main():
    parser = argparse.ArgumentParser(description="Draws MAINICON.ico.")
    parser.add_argument("--check", action="store_true", help="fail if MAINICON.ico is stale")
    parser.add_argument("--png", type=Path, metavar="DIR", help="also write each size as PNG")
    args = parser.parse_args()
    if args.png:
        args.png.mkdir(parents=True, exist_ok=True)
    data = build(args.png)
    if args.check:
        if not OUTPUT.exists() or OUTPUT.read_bytes() != data:
            sys.exit(f"{OUTPUT} is stale: run python3 {Path(__file__).name}")
        return
    OUTPUT.write_bytes(data)
    print(f"wrote {OUTPUT} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
