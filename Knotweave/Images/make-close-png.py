#!/usr/bin/env python3
"""Draws close.png, the tab close icon: a dark grey anti-aliased cross on a transparent
16 x 16 square. Uses only the standard library; run it from this folder to regenerate."""
import math
import struct
import zlib

SIZE = 16
COLOR = (64, 64, 64)
HALF_WIDTH = 1.1          # half the stroke width, in pixels
MARGIN = 4.0              # distance of the stroke ends from the border
SAMPLES = 4               # sub-samples per pixel and axis


def coverage(x, y):
    """Part of pixel (x, y) covered by the two diagonal strokes."""
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            if MARGIN - 0.5 <= px <= SIZE - MARGIN + 0.5 and MARGIN - 0.5 <= py <= SIZE - MARGIN + 0.5:
                d1 = abs(px - py) / math.sqrt(2)
                d2 = abs(px + py - SIZE) / math.sqrt(2)
                if min(d1, d2) <= HALF_WIDTH:
                    hits += 1
    return hits / (SAMPLES * SAMPLES)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b""
    for y in range(SIZE):
        rows += b"\x00"
        for x in range(SIZE):
            rows += bytes(COLOR) + bytes([round(255 * coverage(x, y))])
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open("close.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
