#!/usr/bin/python3
"""Writes the seed corpus of fuzz/graphics_fuzz.cpp: small capture programs
(strokes that become paths, curved shapes in groups and alone, shading band
sets with good and bad positions, filled polygons, images on and off the
raster, busy pages by images, by shapes and by budget, NaN and far
coordinates, a 500-segment fill). Each file is named by the SHA-1 of its
bytes.

Run with: /usr/bin/python3 tests/scripts/make_graphics_corpus.py
"""

import hashlib
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "graphics")

NAN, INF, HUGE, FAR = 0xF0, 0xF1, 0xF4, 0xF7


def num(v):
    """A coordinate: byte b stands for (b - 40) * 1.5; others as doubles."""
    if isinstance(v, int) and 0 <= v < 0xF0:
        return bytes([v])
    return bytes([0xFF]) + struct.pack("<d", float(v))


def at(points):
    """Coordinates in points, as bytes where they fit."""
    out = b""
    for p in points:
        b = p / 1.5 + 40
        out += num(int(b)) if b == int(b) and 0 <= b < 0xF0 else num(float(p))
    return out


def shape(kind, shading=0, rgb=(10, 20, 30), width=1.5):
    return bytes([0, kind + 1, shading + 1, *rgb]) + at([width])


def line(x0, y0, x1, y1, kind=0):
    return bytes([1, kind + 1]) + at([x0, y0, x1, y1]) + bytes([7])


def curve(*c):
    return bytes([2]) + at(c) + bytes([7])


def rect(x, y, w, h):
    return (line(x, y, x + w, y) + line(x + w, y, x + w, y + h) + line(x + w, y + h, x, y + h) +
            line(x, y + h, x, y))


def index_set(*positions):
    return bytes([3, len(positions)]) + bytes(p + 40 for p in positions)


def image(x, y, w, h):
    return bytes([4, x + 40, y + 40, w + 40, h + 40])


def header(w=120, h=100, scale=0):
    return bytes([w, h, scale])


SEEDS = [
    header() + shape(0) + line(3, 3, 60, 3) + line(60, 3, 60, 30),
    header() + shape(2, rgb=(200, 0, 0)) + curve(30, 30, 45, 30, 45, 45, 30, 45) + curve(30, 45, 15, 45, 15, 30, 30, 30)
    + shape(2, rgb=(0, 0, 200)) + curve(40, 30, 55, 30, 55, 45, 40, 45),
    header() + shape(3, shading=1) + rect(6, 6, 30, 12) + index_set(1, 2, 3, 4) + rect(36, 6, 30, 12)
    + index_set(5, 6, 7, 8) + index_set(99, -3),
    header() + shape(2) + rect(9, 9, 45, 30) + shape(3) + rect(9, 60, 45, 30) + rect(18, 69, 9, 9),
    header() + image(10, 10, 40, 30) + image(150, 10, 100, 30) + image(-20, -20, 40, 40),
    header() + image(5, 5, 8, 8) + bytes([5, 1]) + shape(0) + line(0, 0, 3, 3) + bytes([5, 210]),
    header() + shape(2) + curve(3, 3, 10, 3, 10, 10, 3, 10) + bytes([7]),
    header() + shape(2) + bytes([2]) + num(30) + bytes([FAR, NAN, INF, HUGE]) + num(45) + num(45) + num(45)
    + bytes([7]),
    header(scale=1) + shape(2, rgb=(1, 2, 3)) + curve(30, 30, 45, 30, 45, 45, 30, 45) + bytes([6, 200]),
    header(0, 0) + shape(0) + curve(3, 3, 10, 3, 10, 10, 3, 10) + shape(2) + rect(3, 3, 9, 9),
    header() + shape(1, width=0) + curve(30, 30, 45, 30, 45, 45, 30, 45) + shape(4) + rect(20, 20, 30, 30)
    + shape(7) + rect(40, 40, 30, 30) + rect(45, 45, 9, 9),
]


def main():
    os.makedirs(OUT, exist_ok=True)
    for seed in SEEDS:
        name = hashlib.sha1(seed).hexdigest()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
