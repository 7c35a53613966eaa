#!/usr/bin/env python3
"""Writes window-win32/bmpfill.ico: the program's picture in small, a red field with a white ring
and a dark cross hatch, at the sizes Windows shows (16, 24, 32, 48 and 64 pixels), each a
32-bit image with its alpha. Run by hand when the icon should change; the build uses the file."""
import math
import struct
import sys
from pathlib import Path


def pixel(x, y, size):
    # The centre of the pixel, in a square of side 1.
    u, v = (x + 0.5) / size - 0.5, (y + 0.5) / size - 0.5
    r = math.hypot(u, v)
    if 0.30 <= r <= 0.40:
        return (255, 255, 255, 255)  # the ring
    stripe = max(1, size // 8)
    if r < 0.30 and (x + y) // stripe % 2 == 0 and (x - y) // stripe % 2 == 0:
        return (96, 0, 0, 255)  # the hatch inside the ring
    return (204, 0, 0, 255)  # the field


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up, as a device-independent bitmap is
        rows.append(b"".join(struct.pack("<4B", b, g, r, a) for (r, g, b, a) in [pixel(x, y, size) for x in range(size)]))
    mask_row = b"\0" * ((size + 31) // 32 * 4)  # all opaque; the alpha says the rest
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def main():
    sizes = [16, 24, 32, 48, 64]
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "window-win32" / "bmpfill.ico")
    target.write_bytes(out)


main()
