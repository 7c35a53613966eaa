#!/usr/bin/env python3
"""Writes window-win32/bmpfill.ico: the program's picture in small, a red field with a white ring
and a dark cross hatch, at the sizes Windows shows (16 to 256 pixels: lists and title bars, the
desktop and Explorer's views up to extra large icons, at each display scale), each a 32-bit image
with its alpha. The small sizes are drawn pixel for pixel; from 96 pixels on, each pixel is the
mean of the same drawing at four times the size, so that the ring's edge is smooth where it is
seen large. 256 pixels is stored as PNG, as Windows keeps that size. Run by hand when the icon
should change; the build uses the file."""
import math
import struct
import sys
import zlib
from pathlib import Path

SMOOTHED_FROM = 96
SMOOTHING = 4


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


def smoothed(x, y, size):
    n = SMOOTHING
    samples = [pixel(x * n + i, y * n + j, size * n) for j in range(n) for i in range(n)]
    return tuple(round(sum(sample[c] for sample in samples) / len(samples)) for c in range(4))


def pixels(size):
    """Rows of (r, g, b, a), top row first."""
    draw = smoothed if size >= SMOOTHED_FROM else pixel
    return [[draw(x, y, size) for x in range(size)] for y in range(size)]


def bitmap(size):
    rows = []
    for row in reversed(pixels(size)):  # bottom-up, as a device-independent bitmap is
        rows.append(b"".join(struct.pack("<4B", b, g, r, a) for (r, g, b, a) in row))
    mask_row = b"\0" * ((size + 31) // 32 * 4)  # all opaque; the alpha says the rest
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def image(size):
    return png(size) if size == 256 else bitmap(size)


def main():
    sizes = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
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
