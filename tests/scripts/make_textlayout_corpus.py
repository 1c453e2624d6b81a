#!/usr/bin/python3
"""Writes the seed corpus of fuzz/textlayout_fuzz.cpp: small glyph programs
(lines of text, columns, rotated and reversed text, fake bold, right-to-left
runs, tiny and huge sizes, NaN and infinite coordinates, long repeats, link
records). Each file is named by the SHA-1 of its bytes.

Run with: /usr/bin/python3 tests/scripts/make_textlayout_corpus.py
"""

import hashlib
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "corpus", "textlayout")

NAN, INF, NINF, NZERO, HUGE = 0xF0, 0xF1, 0xF2, 0xF3, 0xF4
A, B, SPACE, HYPHEN, ALEF, BET = 0, 1, 2, 3, 4, 5


def num(v):
    """A coordinate: a small byte number when it fits, else a whole double."""
    if isinstance(v, int) and v >= 0x100:
        raise ValueError
    if isinstance(v, float) or v < 0:
        return bytes([0xFF]) + struct.pack("<d", float(v))
    return bytes([v])


def special(code):
    return bytes([code])


def glyph(x, y, dx, dy=0.0, chars=(A,)):
    return bytes([0]) + num(x) + num(y) + num(dx) + num(dy) + bytes([len(chars)] + list(chars))


def size(v):
    return bytes([1]) + num(v)


def matrix(a, b, c, d):
    return bytes([2]) + num(a) + num(b) + num(c) + num(d)


def font(k):
    return bytes([4, k])


def repeat(n):
    return bytes([5, n >> 4, n & 15])


def link(l, t, r, b):
    return bytes([6]) + num(l) + num(t) + num(r) + num(b)


def line(x, y, n, adv=5.0, ch=A):
    return b"".join(glyph(float(x + i * adv), float(y), adv, 0.0, (ch,)) for i in range(n))


seeds = {
    "lines": size(10.0) + line(100, 700, 8) + line(100, 688, 6) + line(100, 676, 9),
    "columns": line(50, 700, 10) + line(320, 700, 10) + line(50, 688, 10) + line(320, 688, 10),
    "fonts": font(0) + line(100, 700, 3) + font(1) + line(115, 700, 3) + font(3) + line(130, 700, 3),
    "rotated": matrix(0.0, -1.0, 1.0, 0.0) + glyph(300.0, 700.0, 0.0, -5.0) + glyph(300.0, 695.0, 0.0, -5.0)
    + matrix(-1.0, 0.0, 0.0, -1.0) + glyph(400.0, 400.0, -5.0) + matrix(0.0, 1.0, -1.0, 0.0)
    + glyph(500.0, 300.0, 0.0, 5.0),
    "reversed": glyph(200.0, 700.0, -6.0) + glyph(194.0, 700.0, -6.0) + glyph(188.0, 700.0, -6.0),
    "fakebold": line(100, 700, 5) + line(100.3, 700.2, 5),
    "rtl": line(100, 700, 3) + glyph(120.0, 700.0, 5.0, 0.0, (BET,)) + glyph(125.0, 700.0, 5.0, 0.0, (ALEF,)),
    "specials": glyph(NAN, 700.0, 5.0) + bytes([0, NAN, NAN, INF, NINF, 1, A])
    + bytes([0]) + num(100.0) + num(700.0) + special(HUGE) + special(NZERO) + bytes([1, A])
    + size(0.0) + line(100, 600, 4) + bytes([1, NAN]) + line(100, 500, 4) + bytes([1, HUGE]) + line(100, 400, 2),
    "repeat-same": size(2.0) + glyph(100.0, 700.0, 0.0) + repeat(4094),
    "repeat-step": size(2.0) + glyph(100.0, 700.0, 1.0) + repeat(4095) + glyph(100.0, 690.0, 1.0) + repeat(4095),
    "ligature": glyph(100.0, 700.0, 9.0, 0.0, (A, B, A)) + glyph(109.0, 700.0, 5.0, 0.0, (HYPHEN,)),
    "links": line(100, 700, 20) + link(130.0, 80.0, 160.0, 100.0) + link(150.0, 80.0, 190.0, 100.0)
    + link(90.0, 80.0, 210.0, 100.0) + link(NAN, NAN, INF, INF),
    "transform": bytes([3]) + num(0.0) + num(0.0) + num(0.0) + num(0.0) + num(0.0) + num(0.0) + line(1, 1, 4),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for data in seeds.values():
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
