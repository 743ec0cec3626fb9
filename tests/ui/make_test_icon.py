#!/usr/bin/env python3
"""Writes test.ico: the 16x16, 32 bits per pixel application icon of the UI
tests (a blue square with a light border)."""
import struct
import sys

SIZE = 16
pixels = b""
for y in range(SIZE):
    for x in range(SIZE):
        edge = x in (0, SIZE - 1) or y in (0, SIZE - 1)
        blue, green, red = (240, 240, 240) if edge else (200, 90, 30)
        pixels += bytes((blue, green, red, 255))
mask = b"\x00" * (4 * SIZE)  # one bit a pixel, rows padded to four bytes
header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask),
                     0, 0, 0, 0)
image = header + pixels + mask
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32,
                                                       len(image), 22)
out = sys.argv[1] if len(sys.argv) > 1 else "test.ico"
with open(out, "wb") as f:
    f.write(directory + image)
