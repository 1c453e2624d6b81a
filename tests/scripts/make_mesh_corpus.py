#!/usr/bin/python3
"""Writes the seed corpus of fuzz/mesh_fuzz.cpp: the mesh data of the
shading fixtures (tests/data/shading/*.bin, made by
make_shading_fixtures.py) behind the eight header bytes that rebuild a
dictionary of the same type and widths. Files are named by their SHA-1.

Run with Debian's Python: /usr/bin/python3 tests/scripts/make_mesh_corpus.py
"""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "shading")
OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "mesh")

# Table indices of the fuzz target.
COORD = {1: 0, 2: 1, 4: 2, 8: 3, 12: 4, 16: 5, 24: 6, 32: 7}
COMP = {1: 0, 2: 1, 4: 2, 8: 3, 12: 4, 16: 5}
FLAG = {2: 0, 4: 1, 8: 2}
SPACE = {"gray": 0, "rgb": 1, "cmyk": 2}
RANGE_0_255 = 0 | (3 << 3)
RANGE_0_1 = 0 | (1 << 3)

# name: (type, function bits, coordinate bits, component bits, flag bits or
# vertices per row, component pairs, space)
SEEDS = {
    "hand_type4": (4, 0, 16, 8, 8, 3, "rgb"),
    "hand_type4_function": (4, 4, 24, 12, 4, 1, "rgb"),
    "hand_type5": (5, 0, 12, 4, 4, 4, "cmyk"),
    "hand_type6": (6, 4, 12, 16, 8, 1, "rgb"),
    "cairo_mesh": (7, 0, 32, 16, 8, 3, "rgb"),
}


def header(stype, fbits, bc, bk, third, pairs, space):
    return bytes([
        (stype - 4) | fbits,
        COORD[bc],
        COMP[bk],
        third if stype == 5 else FLAG[third],
        (SPACE[space] << 6) | pairs,
        RANGE_0_255,
        RANGE_0_255,
        RANGE_0_1,
    ])


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = []
    for name, params in SEEDS.items():
        with open(os.path.join(DATA, name + ".bin"), "rb") as f:
            data = f.read()
        seeds.append(header(*params) + data)
    # The triangle data again under two functions, the second an identity.
    seeds.append(header(4, 8, 16, 8, 8, 1, "rgb") + open(os.path.join(DATA, "hand_type4.bin"), "rb").read())
    for seed in seeds:
        with open(os.path.join(OUT, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
