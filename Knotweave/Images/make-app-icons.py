#!/usr/bin/env python3
"""Draws the application icons metro16.png, metro32.png, metro48.png, metro64.png and
metro128.png: a teal rounded square holding an outline of three rows (a bullet and a bar each,
the middle row indented) and an amber arc that links the last row back to the first. Uses only
the standard library; run it from this folder to regenerate."""
import math
import struct
import zlib

SIZES = (16, 32, 48, 64, 128)
SAMPLES = 4                      # sub-samples per pixel and axis
TOP = (38, 132, 140)             # background, top
BOTTOM = (20, 84, 96)            # background, bottom
INK = (255, 255, 255)
LINK = (255, 183, 64)

# Geometry on a unit square.
RADIUS = 0.2                     # corner radius of the background
ROWS = ((0.27, 0.20), (0.50, 0.32), (0.73, 0.20))   # (y, x of the bullet)
BULLET = 0.065
BAR_END = 0.80
BAR_HALF = 0.045
ARC_CENTER = (0.80, 0.50)
ARC_RADIUS = 0.23
ARC_HALF = 0.035


def inside_rounded_square(x, y):
    cx = min(max(x, RADIUS), 1 - RADIUS)
    cy = min(max(y, RADIUS), 1 - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2 and 0 <= x <= 1 and 0 <= y <= 1


def ink_at(x, y, size):
    """The colour of the drawing at (x, y), or None where only the background shows."""
    # At the smallest size the arc would blur into the rows; it is left out there.
    if size >= 32:
        ax, ay = ARC_CENTER
        d = math.hypot(x - ax, y - ay)
        if abs(d - ARC_RADIUS) <= ARC_HALF and x >= ax:
            return LINK
    for row, (ry, bx) in enumerate(ROWS):
        if math.hypot(x - bx, y - ry) <= BULLET:
            return INK
        if bx + 0.12 <= x <= BAR_END - (0.12 if row == 1 else 0) and abs(y - ry) <= BAR_HALF:
            return INK
    return None


def pixel(px, py, size):
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if not inside_rounded_square(x, y):
                continue
            colour = ink_at(x, y, size)
            if colour is None:
                colour = tuple(t + (u - t) * y for t, u in zip(TOP, BOTTOM))
            r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, size):
    rows = b""
    for y in range(size):
        rows += b"\x00"
        for x in range(size):
            rows += bytes(pixel(x, y, size))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(png)


def main():
    for size in SIZES:
        write_png("metro%d.png" % size, size)


if __name__ == "__main__":
    main()
