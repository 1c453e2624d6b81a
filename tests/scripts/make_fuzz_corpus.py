#!/usr/bin/python3
"""Writes the seed corpora of the decoder fuzz targets (fuzz/corpus/<target>/,
files named by their SHA-1) from the decoder fixtures and a few short
inputs. Run after make_decoder_fixtures.py."""
import hashlib
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "data", "decoders")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def fixture(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def seed(target, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def ccitt_prefix(k, eol, align, eob, black, columns, rows):
    ks = {-1: 0, 0: 1, 1: 2, 4: 3}
    p = ks[k] | (4 if eol else 0) | (8 if align else 0) | (16 if eob else 0) | (32 if black else 0)
    return bytes([p]) + struct.pack("<H", columns - 1) + bytes([rows & 0xFF])


def main():
    for text in (b"48 65 6C6c 6F>", b"4G>", b"00ff7F80\n0a>", b"414"):
        seed("asciihex", text)
    for text in (b"87cURDZ~>", b"z~>", b"s8W-!uuuuu~>", b"87cURz87cUR"):
        seed("ascii85", text)
    for data in (bytes([2, 97, 98, 99, 254, 120, 128]), bytes([129, 122, 0, 1]), bytes([5, 1, 2])):
        seed("runlength", data)
    # LZW: parameter bytes (see lzw_fuzz.cpp), then the data.
    seed("lzw", bytes([1, 0]) + fixture("lzw/grey.lzw")[:1500])
    seed("lzw", bytes([0, 0]) + fixture("lzw/grey-ec0.lzw")[:1500])
    seed("lzw", bytes([1 | 2 | 0x20 | 0x80, 39]) + fixture("lzw/rgb-pred2.lzw"))
    seed("lzw", bytes([1 | 4, 9]) + fixture("lzw/grey.lzw")[:600])
    # CCITT: parameter bytes (see ccitt_fuzz.cpp), then the data.
    seed("ccitt", ccitt_prefix(-1, False, False, True, True, 216, 96) + fixture("ccitt/page-g4.fax"))
    seed("ccitt", ccitt_prefix(1, True, False, True, False, 153, 41) + fixture("ccitt/odd-g3-2d.fax"))
    seed("ccitt", ccitt_prefix(0, False, True, False, True, 216, 96) + fixture("ccitt/page-g3-1d-fill.fax"))
    seed("ccitt", ccitt_prefix(0, False, True, True, False, 153, 55) + fixture("ccitt/bw-gopher-aligned.ccitt_group3"))
    seed("ccitt", ccitt_prefix(-1, False, True, True, False, 153, 55) + fixture("ccitt/bw-gopher-aligned.ccitt_group4"))
    for name in ("grey", "rgb-420-progressive", "rgb-444-restart-mcus", "cmyk", "rgb-422-multiscan",
                 "rgb-420-progressive-dc-only"):
        seed("dct", fixture("dct/%s.jpg" % name))
    for data in (b"", b"aaaab", bytes(range(256)), b"\0\0\0\0\0" + b"xy" * 70):
        seed("encoders", data)


if __name__ == "__main__":
    main()
