#!/usr/bin/python3
"""Writes the seed corpus of the table-detection fuzz target
(fuzz/corpus/tables/, files named by their SHA-1): the captured rules and
words of the table fixtures (make_table_fixtures.py) and a few small
programs. The program format is described in fuzz/tables_fuzz.cpp."""
import hashlib
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "data", "tables")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "tables")
KINDS = {"r": 0, "b": 1, "f": 2}


def num(v):
    return b"\xff" + struct.pack("<d", v)


def small(v):
    """A byte-sized number: v must be a multiple of 2 below 480."""
    return bytes([int(v // 2)])


def seed(data):
    os.makedirs(CORPUS, exist_ok=True)
    with open(os.path.join(CORPUS, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def fixture(name):
    """The first page of a fixture: its rules, then its words as lines."""
    out = b""
    with open(os.path.join(DATA, name + ".rules")) as f:
        for line in f:
            p = line.split()
            if p[0] == "page":
                if p[1] != "1":
                    break
                continue
            x, y, w, h = (float(v) for v in p[1:5])
            if p[0] == "r":
                # The thin side is cut below 4, which leaves it as it is.
                thin = 1 if abs(w) < 4 else 0
                out += bytes([0]) + num(x) + num(y) + num(w) + num(h) + bytes([thin, 0])
            else:
                out += bytes([KINDS[p[0]]]) + num(x) + num(y) + num(w) + num(h) + bytes([int(p[5][:2], 16)])
    with open(os.path.join(DATA, name + ".words")) as f:
        for line in f:
            p = line.split()
            if p[1] == "1":
                out += bytes([3]) + num(float(p[2])) + num(float(p[3]))
    return out


def main():
    for name in ("html-basic", "html-spans", "html-nested", "cairo-grid", "rl-nontables"):
        seed(fixture(name))
    # A 3 x 2 grid with a line in a cell and a path on its border.
    seed(bytes([5]) + small(100) + small(100) + bytes([2, 1]) + small(60) + small(20) + bytes([0]) +
         bytes([3]) + small(104) + small(104) + bytes([4, 0]) + small(100) + small(100) + small(280) + small(100))
    # Spans left out of a 4 x 4 grid, and a table nested in a cell of another.
    seed(bytes([5]) + small(40) + small(40) + bytes([3, 3]) + small(60) + small(40) + bytes([0x24]))
    seed(bytes([5]) + small(100) + small(100) + bytes([1, 1]) + small(200) + small(200) + bytes([0]) +
         bytes([5]) + small(220) + small(220) + bytes([1, 1]) + small(30) + small(30) + bytes([0]) +
         bytes([3]) + small(226) + small(226))
    # Stroked boxes side by side, a lone filled box, a record of odd kind.
    seed(bytes([1]) + small(100) + small(100) + small(60) + small(30) + b"\0" +
         bytes([1]) + small(162) + small(100) + small(60) + small(30) + b"\0" +
         bytes([2]) + small(100) + small(200) + small(40) + small(40) + b"\x80" + bytes([6, 9]))


if __name__ == "__main__":
    main()
