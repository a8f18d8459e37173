#!/usr/bin/env python3
"""Draws the 16-pixel type icons outline.png (a sheet holding three outline rows) and
outline_item.png (one row: a bullet and a bar). Uses only the standard library and the PNG
writer of make-app-icons.py; run it from this folder to regenerate."""
import importlib.util
import os

_spec = importlib.util.spec_from_file_location(
    "app_icons", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-app-icons.py"))
app_icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(app_icons)

SIZE = 16
SAMPLES = 4
PAPER = (250, 250, 244)
EDGE = (96, 110, 120)
INK = (20, 84, 96)
ACCENT = (38, 132, 140)


def outline_ink(x, y):
    """The sheet: a framed rectangle with three rows, the middle one indented."""
    if not (0.16 <= x <= 0.84 and 0.06 <= y <= 0.94):
        return None
    if x <= 0.22 or x >= 0.78 or y <= 0.12 or y >= 0.88:
        return EDGE
    for ry, bx in ((0.30, 0.30), (0.50, 0.40), (0.70, 0.30)):
        if abs(y - ry) <= 0.05 and bx <= x <= 0.70:
            return INK
    return PAPER


def item_ink(x, y):
    """One row: a round bullet and a bar."""
    if (x - 0.25) ** 2 + (y - 0.5) ** 2 <= 0.14 ** 2:
        return ACCENT
    if 0.45 <= x <= 0.92 and abs(y - 0.5) <= 0.08:
        return INK
    return None


def pixel(px, py, ink):
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = ink((px + (sx + 0.5) / SAMPLES) / SIZE, (py + (sy + 0.5) / SAMPLES) / SIZE)
            if colour is None:
                continue
            r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / (SAMPLES * SAMPLES)))


def write(name, ink):
    app_icons.pixel = lambda px, py, size: pixel(px, py, ink)
    app_icons.write_png(name, SIZE)


if __name__ == "__main__":
    write("outline.png", outline_ink)
    write("outline_item.png", item_ink)
