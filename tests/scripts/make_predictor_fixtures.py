#!/usr/bin/python3
"""Writes the row-predictor fixtures of tests/data/predictor/.

Each case is encoded here by a plain reference encoder (PNG filter types
0-4 as the PNG format defines them, TIFF predictor 2 horizontal
differencing), independently of the engine's decoder:

  NAME.in   the predicted bytes as a decoder's raw output would give them
            (for PNG: one filter-type byte before each row)
  NAME.out  the bytes the predictor must deliver
  cases.txt one line per case: NAME PREDICTOR COLUMNS COLORS BITS

Before writing, the encoders are checked against independent decoders when
Pillow is present (Debian's python3-pil): PNG files built from png_encode
output must decode to the original rows, and libtiff's own predictor output
(through Pillow's TIFF writer) must equal tiff_encode output at 8 and 16
bits.

Run: /usr/bin/python3 tests/scripts/make_predictor_fixtures.py
"""

import io
import os
import random
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "predictor")


def row_bytes(columns, colors, bits):
    return (columns * colors * bits + 7) // 8


def pixel_bytes(colors, bits):
    return (colors * bits + 7) // 8


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    if pb <= pc:
        return b
    return c


def png_filter_row(ftype, row, prev, bpp):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if ftype == 0:
            pred = 0
        elif ftype == 1:
            pred = a
        elif ftype == 2:
            pred = b
        elif ftype == 3:
            pred = (a + b) // 2
        elif ftype == 4:
            pred = paeth(a, b, c)
        else:
            # Not a PNG filter type: the row is stored as it is and a
            # decoder copies it unchanged.
            pred = 0
        out.append((x - pred) & 0xFF)
    return out


def png_encode(rows, colors, bits, filters):
    bpp = pixel_bytes(colors, bits)
    prev = bytearray(len(rows[0]))
    enc = bytearray()
    for r, row in enumerate(rows):
        ftype = filters[r % len(filters)]
        enc.append(ftype)
        enc += png_filter_row(ftype, row, prev, bpp)
        prev = row
    return enc


def get_sample(data, index, bits):
    value = 0
    for k in range(bits):
        bit = index * bits + k
        value = (value << 1) | ((data[bit // 8] >> (7 - bit % 8)) & 1)
    return value


def put_sample(data, index, bits, value):
    for k in range(bits):
        bit = index * bits + k
        mask = 1 << (7 - bit % 8)
        if (value >> (bits - 1 - k)) & 1:
            data[bit // 8] |= mask
        else:
            data[bit // 8] &= ~mask & 0xFF


def tiff_encode(rows, columns, colors, bits):
    enc = bytearray()
    n = columns * colors
    for row in rows:
        samples = [get_sample(row, k, bits) for k in range(n)]
        out = bytearray(row)  # spare bits after the last sample stay as they are
        for k in range(n):
            d = samples[k] - samples[k - colors] if k >= colors else samples[k]
            put_sample(out, k, bits, d % (1 << bits))
        enc += out
    return enc


def random_rows(rng, nrows, nbytes, values=None):
    rows = []
    for _ in range(nrows):
        if values is None:
            rows.append(bytearray(rng.randrange(256) for _ in range(nbytes)))
        else:
            rows.append(bytearray(rng.choice(values) for _ in range(nbytes)))
    return rows


def smooth_rows(rng, nrows, nbytes):
    # Image-like data: neighbours close to each other, so Sub, Up, Average
    # and Paeth all see small differences and wrap-around both ways.
    rows = []
    base = [rng.randrange(256) for _ in range(nbytes)]
    for _ in range(nrows):
        base = [(v + rng.randrange(-9, 10)) & 0xFF for v in base]
        rows.append(bytearray(base))
    return rows


def png_file(width, height, colors, bits, idat):
    color_type = {1: 0, 2: 4, 3: 2, 4: 6}[colors]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, bits, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(idat)))
            + chunk(b"IEND", b""))


def self_check(rng):
    try:
        from PIL import Image
    except ImportError:
        print("Pillow not found: encoders not cross-checked")
        return
    # PNG: every filter type, and all of them mixed, through Pillow's decoder.
    for colors, bits, mode in ((1, 8, "L"), (2, 8, "LA"), (3, 8, "RGB"), (4, 8, "RGBA"), (1, 1, "1"),
                               (1, 16, "I;16B")):
        width, height = 11, 7
        n = row_bytes(width, colors, bits)
        for filters in ([0], [1], [2], [3], [4], [0, 1, 2, 3, 4]):
            rows = smooth_rows(rng, height - 2, n) + random_rows(rng, 2, n)
            im = Image.open(io.BytesIO(png_file(width, height, colors, bits, png_encode(rows, colors, bits, filters))))
            im.load()
            if bits == 1:
                pixels = [1 if v else 0 for v in im.getdata()]
                expected = [get_sample(row, k, 1) for row in rows for k in range(width)]
                assert pixels == expected, ("png", colors, bits, filters)
            elif bits == 16:
                pixels = list(im.getdata())
                expected = [get_sample(row, k, 16) for row in rows for k in range(width)]
                assert pixels == expected, ("png", colors, bits, filters)
            else:
                assert im.mode == mode and im.tobytes() == b"".join(rows), ("png", colors, bits, filters)
    # TIFF predictor 2: libtiff's differencing of the same samples.
    for mode, colors, bits in (("L", 1, 8), ("RGB", 3, 8), ("I;16", 1, 16)):
        width, height = 9, 5
        n = row_bytes(width, colors, bits)
        rows = random_rows(rng, height, n)
        raw = b"".join(rows)
        # Pillow's 16-bit mode is little-endian; the fixtures are big-endian.
        swap = (lambda b: b"".join(b[i + 1:i + 2] + b[i:i + 1] for i in range(0, len(b), 2))) if bits == 16 else bytes
        im = Image.frombytes(mode, (width, height), swap(raw))
        out = io.BytesIO()
        im.save(out, format="TIFF", compression="tiff_adobe_deflate", tiffinfo={317: 2})
        t = Image.open(io.BytesIO(out.getvalue()))
        assert t.tag_v2[317] == 2 and len(t.tag_v2[273]) == 1
        offset, count = t.tag_v2[273][0], t.tag_v2[279][0]
        libtiff = swap(zlib.decompress(out.getvalue()[offset:offset + count]))
        assert libtiff == bytes(tiff_encode(rows, width, colors, bits)), ("tiff", mode)
    print("encoders agree with Pillow's PNG decoder and libtiff's predictor")


def main():
    rng = random.Random(20240611)
    self_check(random.Random(7))
    os.makedirs(OUT, exist_ok=True)
    cases = []

    def add(name, predictor, columns, colors, bits, enc, expected):
        with open(os.path.join(OUT, name + ".in"), "wb") as f:
            f.write(enc)
        with open(os.path.join(OUT, name + ".out"), "wb") as f:
            f.write(expected)
        cases.append("%s %d %d %d %d" % (name, predictor, columns, colors, bits))

    # PNG predictors: each predictor value with the filter type it names
    # (the per-row filter byte decides in every case).
    for predictor, ftype, columns, colors, bits in [
        (10, 0, 5, 3, 8),
        (11, 1, 9, 3, 8),
        (12, 2, 11, 1, 8),
        (13, 3, 6, 4, 8),
        (14, 4, 7, 3, 8),
        (15, 4, 8, 2, 8),
    ]:
        n = row_bytes(columns, colors, bits)
        rows = smooth_rows(rng, 6, n) + random_rows(rng, 3, n)
        add("png%d" % predictor, predictor, columns, colors, bits,
            png_encode(rows, colors, bits, [ftype]), b"".join(rows))

    # Mixed filter types row by row, with the non-PNG type 7 among them.
    mixed = [0, 1, 2, 3, 4, 7, 4, 3, 2, 1, 0]
    for name, columns, colors, bits in [
        ("png15-mixed-rgb8", 7, 3, 8),
        ("png15-mixed-gray16", 9, 1, 16),
        ("png15-mixed-rgb16", 5, 3, 16),
        ("png15-mixed-gray1", 13, 1, 1),
        ("png15-mixed-gray2", 11, 1, 2),
        ("png15-mixed-rgb4", 5, 3, 4),
    ]:
        n = row_bytes(columns, colors, bits)
        rows = smooth_rows(rng, 6, n) + random_rows(rng, len(mixed) - 6, n)
        add(name, 15, columns, colors, bits, png_encode(rows, colors, bits, mixed), b"".join(rows))

    # Paeth with many ties between its three candidates.
    n = row_bytes(10, 3, 8)
    rows = random_rows(rng, 8, n, values=[0, 1, 2, 128, 254, 255])
    add("png14-ties", 14, 10, 3, 8, png_encode(rows, 3, 8, [4]), b"".join(rows))

    # Data that ends inside the last row: the row is delivered whole, its
    # missing bytes taken from the row above (zeros for a first row). Data
    # that ends right after a filter byte delivers nothing more.
    columns, colors, bits = 6, 3, 8
    n = row_bytes(columns, colors, bits)
    rows = smooth_rows(rng, 5, n)
    enc = png_encode(rows, colors, bits, mixed)
    stride = n + 1
    for name, keep in [("png15-short-first-byte", 1), ("png15-short-half", n // 2)]:
        last = len(rows) - 1
        cut = enc[: last * stride + 1 + keep]
        expected = b"".join(rows[:last]) + rows[last][:keep] + rows[last - 1][keep:]
        add(name, 15, columns, colors, bits, cut, expected)
    add("png15-short-filter-byte-only", 15, columns, colors, bits,
        enc[: 4 * stride + 1], b"".join(rows[:4]))
    first = enc[: 1 + 5]
    add("png15-short-first-row", 15, columns, colors, bits, first, rows[0][:5] + bytes(n - 5))

    # TIFF predictor 2 at every sample width, with spare bits at row ends.
    for bits in (1, 2, 4, 8, 16):
        for colors, columns in ((1, 13), (3, 7)):
            n = row_bytes(columns, colors, bits)
            rows = random_rows(rng, 3, n) + smooth_rows(rng, 3, n)
            add("tiff2-%dbit-%dc" % (bits, colors), 2, columns, colors, bits,
                tiff_encode(rows, columns, colors, bits), b"".join(rows))

    with open(os.path.join(OUT, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
