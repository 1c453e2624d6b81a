#!/usr/bin/python3
"""A test-side JBIG2 segment writer (Debian has no JBIG2 encoder).

It writes the embedded form of JBIG2 (segments without a file header) as
the decoder under test reads it from a PDF stream: an MQ arithmetic encoder
with the integer and symbol-ID procedures, generic and refinement region
encoders for every template, the standard Huffman tables and custom code
tables, symbol dictionaries and text regions in both codings, pattern
dictionaries and halftone regions, and MMR data made by libtiff's
`tiffcp -c g4`.

Everything here is written from the ITU-T T.88 description, independently
of the decoder; the expected bitmaps come from jbig2dec.
"""
import os
import struct
import subprocess
import tempfile

# ---------------------------------------------------------------------------
# Bit writer.


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, nbits):
        for i in range(nbits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def put_code(self, code):
        for ch in code:
            self.put(1 if ch == "1" else 0, 1)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def raw(self, data):
        assert self.n == 0
        self.out += data

    def data(self):
        self.align()
        return bytes(self.out)


# ---------------------------------------------------------------------------
# MQ arithmetic encoder (T.88 Annex E, software conventions).

QE = [
    (0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0), (0x0521, 5, 29, 0),
    (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0), (0x4801, 9, 14, 0), (0x3801, 10, 14, 0),
    (0x3001, 11, 17, 0), (0x2401, 12, 18, 0), (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1),
    (0x5401, 16, 14, 0), (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
    (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0), (0x1C01, 25, 22, 0),
    (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0), (0x1201, 29, 26, 0), (0x1101, 30, 27, 0),
    (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0), (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0),
    (0x02A1, 36, 33, 0), (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
    (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0), (0x0005, 45, 42, 0),
    (0x0001, 45, 43, 0), (0x5601, 46, 46, 0),
]


class Ctx:
    """Adaptive context states: probability index and MPS per context."""

    def __init__(self, n):
        self.index = bytearray(n)
        self.mps = bytearray(n)

    def copy(self):
        c = Ctx(0)
        c.index = bytearray(self.index)
        c.mps = bytearray(self.mps)
        return c


class MQ:
    def __init__(self):
        self.a = 0x8000
        self.c = 0
        self.ct = 12
        self.b = None  # the byte before the first
        self.out = bytearray()

    def encode(self, d, cx, s):
        i = s.index[cx]
        qe, nmps, nlps, sw = QE[i]
        if d == s.mps[cx]:
            self.a -= qe
            if self.a & 0x8000 == 0:
                if self.a < qe:
                    self.a = qe
                else:
                    self.c += qe
                s.index[cx] = nmps
                self._renorm()
            else:
                self.c += qe
        else:
            self.a -= qe
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            if sw:
                s.mps[cx] ^= 1
            s.index[cx] = nlps
            self._renorm()

    def _renorm(self):
        while True:
            self.a = (self.a << 1) & 0xFFFFFFFF
            self.c = (self.c << 1) & 0xFFFFFFFF
            self.ct -= 1
            if self.ct == 0:
                self._byteout()
            if self.a & 0x8000:
                break

    def _emit(self):
        if self.b is not None:
            self.out.append(self.b)

    def _byteout(self):
        if self.b == 0xFF:
            self._emit()
            self.b = self.c >> 20
            self.c &= 0xFFFFF
            self.ct = 7
        elif self.c < 0x8000000:
            self._emit()
            self.b = self.c >> 19
            self.c &= 0x7FFFF
            self.ct = 8
        else:
            self.b = (self.b or 0) + 1
            if self.b == 0xFF:
                self.c &= 0x7FFFFFF
                self._emit()
                self.b = self.c >> 20
                self.c &= 0xFFFFF
                self.ct = 7
            else:
                self._emit()
                # B is a byte: the carry was added to the byte before.
                self.b = (self.c >> 19) & 0xFF
                self.c &= 0x7FFFF
                self.ct = 8

    def flush(self):
        tempc = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= tempc:
            self.c -= 0x8000
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byteout()
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byteout()
        self._emit()
        out = bytearray(self.out)
        if not out or out[-1] != 0xFF:
            out.append(0xFF)
        out.append(0xAC)
        return bytes(out)


def enc_int(e, s, v):
    """The integer procedure (T.88 A.2); v None codes the out-of-band value."""
    prev = [1]

    def bit(d):
        e.encode(d, prev[0], s)
        p = prev[0]
        prev[0] = ((p << 1) | d) if p < 256 else ((((p << 1) | d) & 511) | 256)

    if v is None:
        sign, mag = 1, 0
    else:
        sign, mag = (1, -v) if v < 0 else (0, v)
    bit(sign)
    ranges = [(0, 2, 0), (1, 4, 4), (2, 6, 20), (3, 8, 84), (4, 12, 340), (5, 32, 4436)]
    r = 0
    while r < 5 and mag >= ranges[r + 1][2]:
        r += 1
    for _ in range(ranges[r][0]):
        bit(1)
    if r < 5:
        bit(0)
    rest = mag - ranges[r][2]
    for i in range(ranges[r][1] - 1, -1, -1):
        bit((rest >> i) & 1)


def enc_iaid(e, s, sid, codelen):
    prev = 1
    for i in range(codelen - 1, -1, -1):
        d = (sid >> i) & 1
        e.encode(d, prev, s)
        prev = (prev << 1) | d


def code_length(n):
    length = 0
    while (1 << length) < n:
        length += 1
    return length


# ---------------------------------------------------------------------------
# Bitmaps: lists of rows of 0/1 ints, 1 = black.


class Bitmap:
    def __init__(self, w, h, rows=None):
        self.w, self.h = w, h
        self.rows = rows if rows is not None else [[0] * w for _ in range(h)]

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.rows[y][x]
        return 0

    def sub(self, x, y, w, h):
        return Bitmap(w, h, [[self.get(x + i, y + j) for i in range(w)] for j in range(h)])

    @staticmethod
    def from_strings(lines):
        return Bitmap(len(lines[0]), len(lines), [[1 if c in "#1X" else 0 for c in l] for l in lines])

    def packed(self):
        out = bytearray()
        for r in self.rows:
            for xb in range(0, self.w, 8):
                v = 0
                for k in range(8):
                    v = (v << 1) | (r[xb + k] if xb + k < self.w else 0)
                out.append(v)
        return bytes(out)


# ---------------------------------------------------------------------------
# Generic region encoding (T.88 6.2). Context bits in the standard's order.

GB_TP_CONTEXT = [0x9B25, 0x0795, 0x00E5, 0x0195]
GB_CONTEXT_BITS = [16, 13, 10, 10]


def gb_context(b, x, y, t, at):
    g = b.get
    if t == 0:
        return (g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x - 4, y) << 3 |
                g(x + at[0][0], y + at[0][1]) << 4 | g(x + 2, y - 1) << 5 | g(x + 1, y - 1) << 6 |
                g(x, y - 1) << 7 | g(x - 1, y - 1) << 8 | g(x - 2, y - 1) << 9 |
                g(x + at[1][0], y + at[1][1]) << 10 | g(x + at[2][0], y + at[2][1]) << 11 |
                g(x + 1, y - 2) << 12 | g(x, y - 2) << 13 | g(x - 1, y - 2) << 14 |
                g(x + at[3][0], y + at[3][1]) << 15)
    if t == 1:
        return (g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x + at[0][0], y + at[0][1]) << 3 |
                g(x + 2, y - 1) << 4 | g(x + 1, y - 1) << 5 | g(x, y - 1) << 6 | g(x - 1, y - 1) << 7 |
                g(x - 2, y - 1) << 8 | g(x + 2, y - 2) << 9 | g(x + 1, y - 2) << 10 | g(x, y - 2) << 11 |
                g(x - 1, y - 2) << 12)
    if t == 2:
        return (g(x - 1, y) | g(x - 2, y) << 1 | g(x + at[0][0], y + at[0][1]) << 2 | g(x + 1, y - 1) << 3 |
                g(x, y - 1) << 4 | g(x - 1, y - 1) << 5 | g(x - 2, y - 1) << 6 | g(x + 1, y - 2) << 7 |
                g(x, y - 2) << 8 | g(x - 1, y - 2) << 9)
    return (g(x - 1, y) | g(x - 2, y) << 1 | g(x - 3, y) << 2 | g(x - 4, y) << 3 |
            g(x + at[0][0], y + at[0][1]) << 4 | g(x + 1, y - 1) << 5 | g(x, y - 1) << 6 |
            g(x - 1, y - 1) << 7 | g(x - 2, y - 1) << 8 | g(x - 3, y - 1) << 9)


def encode_generic(e, s, b, t, at, tpgdon=False, skip=None):
    """Codes bitmap b; pixels where skip is 1 are not coded (they decode as
    0). The decoded result is b with its skipped pixels cleared."""
    ltp = 0
    # What the decoder will have: skipped pixels read back as 0.
    dec = Bitmap(b.w, b.h, [[0 if (skip and skip.get(x, y)) else b.rows[y][x] for x in range(b.w)]
                            for y in range(b.h)])
    for y in range(b.h):
        if tpgdon:
            above = dec.rows[y - 1] if y > 0 else [0] * b.w
            typical = 1 if dec.rows[y] == above else 0
            e.encode(typical ^ ltp, GB_TP_CONTEXT[t], s)
            ltp = typical
            if ltp:
                continue
        for x in range(b.w):
            if skip and skip.get(x, y):
                continue
            e.encode(dec.rows[y][x], gb_context(dec, x, y, t, at), s)
    return dec


def generic_stats(t):
    return Ctx(1 << GB_CONTEXT_BITS[t])


NOMINAL_AT = {0: [(3, -1), (-3, -1), (2, -2), (-2, -2)], 1: [(3, -1)], 2: [(2, -1)], 3: [(2, -1)]}


def at_bytes(t, at):
    out = bytearray()
    for dx, dy in at[: 4 if t == 0 else 1]:
        out += struct.pack(">bb", dx, dy)
    return bytes(out)


# ---------------------------------------------------------------------------
# Refinement encoding (T.88 6.3), standard bit order.

GR_CONTEXT_BITS = [13, 10]
# The typical-prediction context: the reference pixel under the coded pixel
# set, everything else 0.
GR_TP_CONTEXT = [0x0100, 0x0080]


def gr_context(d, r, x, y, t, dx, dy, at):
    g = d.get
    rg = r.get
    rx, ry = x - dx, y - dy
    if t == 0:
        return (g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x + at[0][0], y + at[0][1]) << 3 |
                rg(rx + 1, ry + 1) << 4 | rg(rx, ry + 1) << 5 | rg(rx - 1, ry + 1) << 6 | rg(rx + 1, ry) << 7 |
                rg(rx, ry) << 8 | rg(rx - 1, ry) << 9 | rg(rx + 1, ry - 1) << 10 | rg(rx, ry - 1) << 11 |
                rg(rx + at[1][0], ry + at[1][1]) << 12)
    return (g(x - 1, y) | g(x + 1, y - 1) << 1 | g(x, y - 1) << 2 | g(x - 1, y - 1) << 3 |
            rg(rx + 1, ry + 1) << 4 | rg(rx, ry + 1) << 5 | rg(rx + 1, ry) << 6 | rg(rx, ry) << 7 |
            rg(rx - 1, ry) << 8 | rg(rx, ry - 1) << 9)


def encode_refinement(e, s, b, ref, t, dx=0, dy=0, at=((-1, -1), (-1, -1)), tpgron=False, tp_context=None):
    ltp = 0
    tpc = GR_TP_CONTEXT[t] if tp_context is None else tp_context

    def uniform(x, y):
        vals = [ref.get(x - dx + i, y - dy + j) for j in (-1, 0, 1) for i in (-1, 0, 1)]
        if all(v == 0 for v in vals):
            return 0
        if all(v == 1 for v in vals):
            return 1
        return None

    for y in range(b.h):
        if tpgron:
            typical = 1
            for x in range(b.w):
                u = uniform(x, y)
                if u is not None and u != b.rows[y][x]:
                    typical = 0
                    break
            e.encode(typical ^ ltp, tpc, s)
            ltp = typical
        for x in range(b.w):
            if ltp and uniform(x, y) is not None:
                continue
            e.encode(b.rows[y][x], gr_context(b, ref, x, y, t, dx, dy, at), s)


# ---------------------------------------------------------------------------
# Huffman tables (T.88 Annex B): lines (kind, first value, prefix length,
# range length); kinds 'n' normal, 'lower', 'upper', 'oob'. Codes are
# assigned canonically (T.88 B.3).

STD = {
    1: [("n", 0, 1, 4), ("n", 16, 2, 8), ("n", 272, 3, 16), ("upper", 65808, 3, 32)],
    2: [("n", 0, 1, 0), ("n", 1, 2, 0), ("n", 2, 3, 0), ("n", 3, 4, 3), ("n", 11, 5, 6), ("upper", 75, 6, 32),
        ("oob", 0, 6, 0)],
    3: [("n", -256, 8, 8), ("n", 0, 1, 0), ("n", 1, 2, 0), ("n", 2, 3, 0), ("n", 3, 4, 3), ("n", 11, 5, 6),
        ("lower", -257, 8, 32), ("upper", 75, 7, 32), ("oob", 0, 6, 0)],
    4: [("n", 1, 1, 0), ("n", 2, 2, 0), ("n", 3, 3, 0), ("n", 4, 4, 3), ("n", 12, 5, 6), ("upper", 76, 5, 32)],
    5: [("n", -255, 7, 8), ("n", 1, 1, 0), ("n", 2, 2, 0), ("n", 3, 3, 0), ("n", 4, 4, 3), ("n", 12, 5, 6),
        ("lower", -256, 7, 32), ("upper", 76, 6, 32)],
    6: [("n", -2048, 5, 10), ("n", -1024, 4, 9), ("n", -512, 4, 8), ("n", -256, 4, 7), ("n", -128, 5, 6),
        ("n", -64, 5, 5), ("n", -32, 4, 5), ("n", 0, 2, 7), ("n", 128, 3, 7), ("n", 256, 3, 8), ("n", 512, 4, 9),
        ("n", 1024, 4, 10), ("lower", -2049, 6, 32), ("upper", 2048, 6, 32)],
    7: [("n", -1024, 4, 9), ("n", -512, 3, 8), ("n", -256, 4, 7), ("n", -128, 5, 6), ("n", -64, 5, 5),
        ("n", -32, 4, 5), ("n", 0, 4, 5), ("n", 32, 5, 5), ("n", 64, 5, 6), ("n", 128, 4, 7), ("n", 256, 3, 8),
        ("n", 512, 3, 9), ("n", 1024, 3, 10), ("lower", -1025, 5, 32), ("upper", 2048, 5, 32)],
    8: [("n", -15, 8, 3), ("n", -7, 9, 1), ("n", -5, 8, 1), ("n", -3, 9, 0), ("n", -2, 7, 0), ("n", -1, 4, 0),
        ("n", 0, 2, 1), ("n", 2, 5, 0), ("n", 3, 6, 0), ("n", 4, 3, 4), ("n", 20, 6, 1), ("n", 22, 4, 4),
        ("n", 38, 4, 5), ("n", 70, 5, 6), ("n", 134, 5, 7), ("n", 262, 6, 7), ("n", 390, 7, 8), ("n", 646, 6, 10),
        ("lower", -16, 9, 32), ("upper", 1670, 9, 32), ("oob", 0, 2, 0)],
    9: [("n", -31, 8, 4), ("n", -15, 9, 2), ("n", -11, 8, 2), ("n", -7, 9, 1), ("n", -5, 7, 1), ("n", -3, 4, 1),
        ("n", -1, 3, 1), ("n", 1, 3, 1), ("n", 3, 5, 1), ("n", 5, 6, 1), ("n", 7, 3, 5), ("n", 39, 6, 2),
        ("n", 43, 4, 5), ("n", 75, 4, 6), ("n", 139, 5, 7), ("n", 267, 5, 8), ("n", 523, 6, 8), ("n", 779, 7, 9),
        ("n", 1291, 6, 11), ("lower", -32, 9, 32), ("upper", 3339, 9, 32), ("oob", 0, 2, 0)],
    10: [("n", -21, 7, 4), ("n", -5, 8, 0), ("n", -4, 7, 0), ("n", -3, 5, 0), ("n", -2, 2, 2), ("n", 2, 5, 0),
         ("n", 3, 6, 0), ("n", 4, 7, 0), ("n", 5, 8, 0), ("n", 6, 2, 6), ("n", 70, 5, 5), ("n", 102, 6, 5),
         ("n", 134, 6, 6), ("n", 198, 6, 7), ("n", 326, 6, 8), ("n", 582, 6, 9), ("n", 1094, 6, 10),
         ("n", 2118, 7, 11), ("lower", -22, 8, 32), ("upper", 4166, 8, 32), ("oob", 0, 2, 0)],
    11: [("n", 1, 1, 0), ("n", 2, 2, 1), ("n", 4, 4, 0), ("n", 5, 4, 1), ("n", 7, 5, 1), ("n", 9, 5, 2),
         ("n", 13, 6, 2), ("n", 17, 7, 2), ("n", 21, 7, 3), ("n", 29, 7, 4), ("n", 45, 7, 5), ("n", 77, 7, 6),
         ("upper", 141, 7, 32)],
    12: [("n", 1, 1, 0), ("n", 2, 2, 0), ("n", 3, 3, 1), ("n", 5, 5, 0), ("n", 6, 5, 1), ("n", 8, 6, 1),
         ("n", 10, 7, 0), ("n", 11, 7, 1), ("n", 13, 7, 2), ("n", 17, 7, 3), ("n", 25, 7, 4), ("n", 41, 8, 5),
         ("upper", 73, 8, 32)],
    13: [("n", 1, 1, 0), ("n", 2, 3, 0), ("n", 3, 4, 0), ("n", 4, 5, 0), ("n", 5, 4, 1), ("n", 7, 3, 3),
         ("n", 15, 6, 1), ("n", 17, 6, 2), ("n", 21, 6, 3), ("n", 29, 6, 4), ("n", 45, 6, 5), ("n", 77, 7, 6),
         ("upper", 141, 7, 32)],
    14: [("n", -2, 3, 0), ("n", -1, 3, 0), ("n", 0, 1, 0), ("n", 1, 3, 0), ("n", 2, 3, 0)],
    15: [("n", -24, 7, 4), ("n", -8, 6, 2), ("n", -4, 5, 1), ("n", -2, 4, 0), ("n", -1, 3, 0), ("n", 0, 1, 0),
         ("n", 1, 3, 0), ("n", 2, 4, 0), ("n", 3, 5, 1), ("n", 5, 6, 2), ("n", 9, 7, 4), ("lower", -25, 7, 32),
         ("upper", 25, 7, 32)],
}


class Table:
    def __init__(self, lines):
        self.lines = list(lines)
        # Canonical codes: by prefix length, in table order within a length.
        order = sorted([i for i, l in enumerate(self.lines) if l[2] > 0], key=lambda i: self.lines[i][2])
        self.codes = {}
        code, prev_len = 0, None
        for i in order:
            length = self.lines[i][2]
            if prev_len is not None:
                code = (code + 1) << (length - prev_len)
            self.codes[i] = format(code, "0%db" % length)
            prev_len = length

    def put(self, bits, v):
        """Writes v (None: out of band)."""
        for i, (kind, first, plen, rlen) in enumerate(self.lines):
            if plen == 0:
                continue
            if v is None:
                if kind == "oob":
                    bits.put_code(self.codes[i])
                    return
                continue
            if kind == "n" and first <= v < first + (1 << rlen):
                bits.put_code(self.codes[i])
                bits.put(v - first, rlen)
                return
        for i, (kind, first, plen, rlen) in enumerate(self.lines):
            if plen == 0 or v is None:
                continue
            if kind == "lower" and v <= first:
                bits.put_code(self.codes[i])
                bits.put(first - v, 32)
                return
            if kind == "upper" and v >= first:
                bits.put_code(self.codes[i])
                bits.put(v - first, 32)
                return
        raise ValueError("value %r not codable" % (v,))


TABLES = {n: Table(l) for n, l in STD.items()}


def custom_table_segment(htoob, htps, htrs, htlow, hthigh, normal, lower_len, upper_len, oob_len=0):
    """A code table segment's data: normal is a list of (prefix length, range
    length); returns (data, Table) for writing with it."""
    flags = (1 if htoob else 0) | ((htps - 1) << 1) | ((htrs - 1) << 4)
    b = Bits()
    lines = []
    v = htlow
    for plen, rlen in normal:
        b.put(plen, htps)
        b.put(rlen, htrs)
        lines.append(("n", v, plen, rlen))
        v += 1 << rlen
    assert v >= hthigh
    b.put(lower_len, htps)
    b.put(upper_len, htps)
    lines.append(("lower", htlow - 1, lower_len, 32))
    lines.append(("upper", hthigh, upper_len, 32))
    if htoob:
        b.put(oob_len, htps)
        lines.append(("oob", 0, oob_len, 0))
    data = struct.pack(">Bii", flags, htlow, hthigh) + b.data()
    return data, Table(lines)


# ---------------------------------------------------------------------------
# Segments.


def segment(num, stype, data, refs=(), page=1, long_page=False, force_long_refs=False):
    h = struct.pack(">I", num)
    h += bytes([stype | (0x40 if long_page else 0)])
    if len(refs) <= 4 and not force_long_refs:
        h += bytes([len(refs) << 5])
    else:
        h += struct.pack(">I", (7 << 29) | len(refs))
        h += bytes((len(refs) + 1 + 7) // 8)  # retention bits, one per ref and this segment
    for r in refs:
        if num <= 256:
            h += struct.pack(">B", r)
        elif num <= 65536:
            h += struct.pack(">H", r)
        else:
            h += struct.pack(">I", r)
    h += struct.pack(">I", page) if long_page else bytes([page])
    h += struct.pack(">I", len(data))
    return h + data


def page_info(w, h, default_pixel=0, striped=False, stripe_height=0, comb_op=0, override=False):
    flags = (default_pixel << 2) | (comb_op << 3) | (0x40 if override else 0)
    striping = (0x8000 | stripe_height) if striped else 0
    return struct.pack(">IIIIBH", w, h, 0, 0, flags, striping)


def region_info(w, h, x, y, op=0):
    return struct.pack(">IIIIB", w, h, x, y, op)


def generic_region(b, t=0, at=None, tpgdon=False, x=0, y=0, op=0):
    at = at or NOMINAL_AT[t]
    e = MQ()
    s = generic_stats(t)
    encode_generic(e, s, b, t, at, tpgdon)
    flags = (t << 1) | (8 if tpgdon else 0)
    return region_info(b.w, b.h, x, y, op) + bytes([flags]) + at_bytes(t, at) + e.flush()


def mmr_region(b, x=0, y=0, op=0, mmr_data=None):
    return region_info(b.w, b.h, x, y, op) + bytes([1]) + (mmr_data if mmr_data is not None else g4(b))


def refinement_region(b, ref, t=0, tpgron=False, at=((-1, -1), (-1, -1)), x=0, y=0, op=0, tp_context=None):
    e = MQ()
    s = Ctx(1 << GR_CONTEXT_BITS[t])
    encode_refinement(e, s, b, ref, t, 0, 0, at, tpgron, tp_context)
    flags = t | (2 if tpgron else 0)
    extra = b""
    if t == 0:
        extra = struct.pack(">bbbb", at[0][0], at[0][1], at[1][0], at[1][1])
    return region_info(b.w, b.h, x, y, op) + bytes([flags]) + extra + e.flush()


# ---------------------------------------------------------------------------
# MMR data made by libtiff (tiffcp -c g4).


def _tiff(b):
    """A one-strip uncompressed bilevel TIFF whose 1 bits are black."""
    data = b.packed()
    entries = [
        (256, 4, 1, b.w), (257, 4, 1, b.h), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 0),
        (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, b.h), (279, 4, 1, len(data)),
    ]
    ifd_off = 8
    data_off = ifd_off + 2 + 12 * len(entries) + 4
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_off))
    out += struct.pack("<H", len(entries))
    for tag, typ, cnt, val in entries:
        if tag == 273:
            val = data_off
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, cnt, val, 0)
        else:
            out += struct.pack("<HHII", tag, typ, cnt, val)
    out += struct.pack("<I", 0)
    out += data
    return bytes(out)


def _strip(tiff):
    assert tiff[:2] == b"II"
    (ifd,) = struct.unpack("<I", tiff[4:8])
    (n,) = struct.unpack("<H", tiff[ifd:ifd + 2])
    off = cnt = None
    for i in range(n):
        tag, typ, count, val = struct.unpack("<HHII", tiff[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
        if typ == 3:
            val &= 0xFFFF
        if tag == 273:
            assert count == 1
            off = val
        if tag == 279:
            cnt = val
    return tiff[off:off + cnt]


def g4(b):
    """T.6 (MMR) data of bitmap b, ending with EOFB, from tiffcp."""
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in.tif"), os.path.join(d, "out.tif")
        with open(src, "wb") as f:
            f.write(_tiff(b))
        subprocess.run(["tiffcp", "-c", "g4", "-r", str(max(b.h, 1) + 1), src, dst], check=True)
        with open(dst, "rb") as f:
            return _strip(f.read())


# ---------------------------------------------------------------------------
# Text regions (T.88 6.4).
#
# A text region is given as numbers: the initial STRIPT, then strips of
# (DT, DFS, instances); an instance is (CURT, symbol ID, IDS before it or
# None for the first of the strip, refinement or None). A refinement is
# (RDW, RDH, RDX, RDY, bitmap): the bitmap to code against the symbol.


class TextParams:
    def __init__(self, symbols, strips, stript=1, log_strips=0, ref_corner=1, transposed=False, comb_op=0,
                 default_pixel=0, ds_offset=0, refine=False, rtemplate=0, rat=((-1, -1), (-1, -1))):
        self.symbols = symbols
        self.strips = strips
        self.stript = stript
        self.log_strips = log_strips
        self.ref_corner = ref_corner
        self.transposed = transposed
        self.comb_op = comb_op
        self.default_pixel = default_pixel
        self.ds_offset = ds_offset
        self.refine = refine
        self.rtemplate = rtemplate
        self.rat = rat

    def count(self):
        return sum(len(s[2]) for s in self.strips)


class ArithTextContexts:
    def __init__(self, codelen, rtemplate):
        for name in ("iadt", "iafs", "iads", "iait", "iari", "iardw", "iardh", "iardx", "iardy", "iadh", "iadw",
                     "iaex", "iaai"):
            setattr(self, name, Ctx(512))
        self.iaid = Ctx(2 << codelen)
        self.gr = Ctx(1 << GR_CONTEXT_BITS[rtemplate])


def refine_offsets(rdw, rdh, rdx, rdy):
    return (rdw >> 1) + rdx, (rdh >> 1) + rdy


def encode_text_arith(e, c, p, codelen):
    enc_int(e, c.iadt, p.stript)
    for dt, dfs, instances in p.strips:
        enc_int(e, c.iadt, dt)
        enc_int(e, c.iafs, dfs)
        for k, (curt, sid, ids, ref) in enumerate(instances):
            if k > 0:
                enc_int(e, c.iads, ids)
            if p.log_strips:
                enc_int(e, c.iait, curt)
            enc_iaid(e, c.iaid, sid, codelen)
            if p.refine:
                enc_int(e, c.iari, 1 if ref else 0)
                if ref:
                    rdw, rdh, rdx, rdy, target = ref
                    for ctx, v in ((c.iardw, rdw), (c.iardh, rdh), (c.iardx, rdx), (c.iardy, rdy)):
                        enc_int(e, ctx, v)
                    dx, dy = refine_offsets(rdw, rdh, rdx, rdy)
                    encode_refinement(e, c.gr, target, p.symbols[sid], p.rtemplate, dx, dy, p.rat)
        enc_int(e, c.iads, None)


def text_flags(p, huff):
    sbds = p.ds_offset & 0x1F
    return ((1 if huff else 0) | (2 if p.refine else 0) | (p.log_strips << 2) | (p.ref_corner << 4) |
            (0x40 if p.transposed else 0) | (p.comb_op << 7) | (p.default_pixel << 9) | (sbds << 10) |
            (p.rtemplate << 15))


def text_region_arith(p, w, h, x=0, y=0, op=0, numsyms=None):
    n = numsyms if numsyms is not None else len(p.symbols)
    codelen = code_length(n)
    c = ArithTextContexts(codelen, p.rtemplate)
    e = MQ()
    encode_text_arith(e, c, p, codelen)
    data = region_info(w, h, x, y, op) + struct.pack(">H", text_flags(p, False))
    if p.refine and p.rtemplate == 0:
        data += struct.pack(">bbbb", p.rat[0][0], p.rat[0][1], p.rat[1][0], p.rat[1][1])
    data += struct.pack(">I", p.count())
    return data + e.flush()


def encode_text_huff(bits, p, tables, id_code, codelen):
    """tables: dict fs, ds, dt, rdw, rdh, rdx, rdy, rsize -> Table. id_code:
    symbol ID -> code string, or None to write IDs as codelen bits."""
    tables["dt"].put(bits, p.stript)
    for dt, dfs, instances in p.strips:
        tables["dt"].put(bits, dt)
        tables["fs"].put(bits, dfs)
        for k, (curt, sid, ids, ref) in enumerate(instances):
            if k > 0:
                tables["ds"].put(bits, ids)
            if p.log_strips:
                bits.put(curt, p.log_strips)
            if id_code:
                bits.put_code(id_code[sid])
            else:
                bits.put(sid, codelen)
            if p.refine:
                bits.put(1 if ref else 0, 1)
                if ref:
                    rdw, rdh, rdx, rdy, target = ref
                    for name, v in (("rdw", rdw), ("rdh", rdh), ("rdx", rdx), ("rdy", rdy)):
                        tables[name].put(bits, v)
                    dx, dy = refine_offsets(rdw, rdh, rdx, rdy)
                    e = MQ()
                    encode_refinement(e, p._gr, target, p.symbols[sid], p.rtemplate, dx, dy, p.rat)
                    # Padding after the coded data belongs to the refinement's
                    # bytes: the size counts it.
                    rdata = e.flush() + bytes(getattr(p, "rsize_pad", 0))
                    tables["rsize"].put(bits, len(rdata))
                    bits.align()
                    bits.raw(rdata)
        tables["ds"].put(bits, None)


# Run-code table for symbol ID code lengths (T.88 7.4.3.1.7): lines 0-31 are
# lengths 0-31, 32 repeats the previous length 3-6 times, 33 gives 3-10
# zeros, 34 gives 11-138 zeros.
RUN_LINES = [("n", i, 0, 0) for i in range(32)] + [("n", 259, 0, 2), ("n", 515, 0, 3), ("n", 523, 0, 7)]


def symbol_id_table(bits, lengths, run_lengths=None):
    """Writes the symbol ID code table for the given code lengths; returns
    the codes of the symbols."""
    # By default: lengths 0-15 and the three run lines have codes.
    run_lengths = run_lengths or ([5] * 16 + [0] * 16 + [4, 4, 4])
    lines = [(k, v, run_lengths[i], r) for i, (k, v, _, r) in enumerate(RUN_LINES)]
    rt = Table(lines)
    for l in run_lengths:
        bits.put(l, 4)
    i, n = 0, len(lengths)
    while i < n:
        l = lengths[i]
        j = i
        while j < n and lengths[j] == l:
            j += 1
        run = j - i
        if l == 0 and run >= 3:
            take = min(run, 138)
            rt.put(bits, 512 + take)
            i += take
        elif i > 0 and lengths[i - 1] == l and run >= 3:
            take = min(run, 6)
            rt.put(bits, 256 + take)
            i += take
        else:
            rt.put(bits, l)
            i += 1
    bits.align()
    sym = Table([("n", k, lengths[k], 0) for k in range(n)])
    return {k: sym.codes[k] for k in range(n) if lengths[k] > 0}


def text_region_huff(p, w, h, x=0, y=0, op=0, sel=None, custom=None, lengths=None, run_lengths=None):
    """sel: Huffman selector flags (SBHUFFFS ... SBHUFFRSIZE) as a dict;
    custom: tables for selectors asking for custom ones, in order."""
    sel = sel or {}
    std = {"fs": {0: 6, 1: 7}, "ds": {0: 8, 1: 9, 2: 10}, "dt": {0: 11, 1: 12, 2: 13},
           "rdw": {0: 14, 1: 15}, "rdh": {0: 14, 1: 15}, "rdx": {0: 14, 1: 15}, "rdy": {0: 14, 1: 15},
           "rsize": {0: 1}}
    custom = list(custom or [])
    tables = {}
    for name in ("fs", "ds", "dt", "rdw", "rdh", "rdx", "rdy", "rsize"):
        v = sel.get(name, 0)
        tables[name] = TABLES[std[name][v]] if v in std[name] else custom.pop(0)
    hflags = (sel.get("fs", 0) | sel.get("ds", 0) << 2 | sel.get("dt", 0) << 4 | sel.get("rdw", 0) << 6 |
              sel.get("rdh", 0) << 8 | sel.get("rdx", 0) << 10 | sel.get("rdy", 0) << 12 | sel.get("rsize", 0) << 14)
    n = len(p.symbols)
    codelen = code_length(n)
    lengths = lengths or [max(codelen, 1)] * n
    bits = Bits()
    id_code = symbol_id_table(bits, lengths, run_lengths)
    p._gr = Ctx(1 << GR_CONTEXT_BITS[p.rtemplate])
    encode_text_huff(bits, p, tables, id_code, codelen)
    data = region_info(w, h, x, y, op) + struct.pack(">HH", text_flags(p, True), hflags)
    if p.refine and p.rtemplate == 0:
        data += struct.pack(">bbbb", p.rat[0][0], p.rat[0][1], p.rat[1][0], p.rat[1][1])
    data += struct.pack(">I", p.count())
    return data + bits.data()


# ---------------------------------------------------------------------------
# Symbol dictionaries (T.88 6.5).
#
# New symbols come in height classes: a list of (height, [entries]); an
# entry is a bitmap (generic or Huffman collective coding), or with
# refinement/aggregate coding ("ref", id, rdx, rdy, bitmap) or
# ("agg", TextParams, bitmap) where the bitmap is only its size.


def export_runs(flags):
    runs, cur, k = [], False, 0
    for f in flags:
        if f != cur:
            runs.append(k)
            k = 0
            cur = f
        k += 1
    runs.append(k)
    return runs


def symbol_dict_arith(classes, num_input, export, template=0, at=None, refagg=False, rtemplate=0,
                      rat=((-1, -1), (-1, -1)), used=False, retained=False, gb_in=None, gr_in=None,
                      input_symbols=()):
    """Returns (data, gb stats, gr stats) so that a later dictionary can go
    on with retained contexts."""
    at = at or NOMINAL_AT[template]
    num_new = sum(len(c[1]) for c in classes)
    codelen = code_length(num_input + num_new)
    c = ArithTextContexts(codelen, rtemplate)
    gb = gb_in.copy() if (used and gb_in) else generic_stats(template)
    if used and gr_in:
        c.gr = gr_in.copy()
    e = MQ()
    syms = list(input_symbols)
    prev_h = 0
    for height, entries in classes:
        enc_int(e, c.iadh, height - prev_h)
        prev_h = height
        prev_w = 0
        for ent in entries:
            if refagg:
                kind = ent[0]
                bm = ent[-1]
                enc_int(e, c.iadw, bm.w - prev_w)
                prev_w = bm.w
                if kind == "ref":
                    _, sid, rdx, rdy, bm = ent
                    enc_int(e, c.iaai, 1)
                    enc_iaid(e, c.iaid, sid, codelen)
                    enc_int(e, c.iardx, rdx)
                    enc_int(e, c.iardy, rdy)
                    encode_refinement(e, c.gr, bm, syms[sid], rtemplate, rdx, rdy, rat)
                else:
                    _, tp, bm = ent
                    enc_int(e, c.iaai, tp.count())
                    tp.symbols = syms
                    encode_text_arith(e, c, tp, codelen)
                syms.append(bm)
            else:
                bm = ent
                enc_int(e, c.iadw, bm.w - prev_w)
                prev_w = bm.w
                encode_generic(e, gb, bm, template, at)
                syms.append(bm)
        enc_int(e, c.iadw, None)
    flags_ex = export if export is not None else [False] * num_input + [True] * num_new
    for r in export_runs(flags_ex):
        enc_int(e, c.iaex, r)
    flags = (2 if refagg else 0) | (0x100 if used else 0) | (0x200 if retained else 0) | (template << 10) | \
        (rtemplate << 12)
    data = struct.pack(">H", flags)
    data += at_bytes(template, at)
    if refagg and rtemplate == 0:
        data += struct.pack(">bbbb", rat[0][0], rat[0][1], rat[1][0], rat[1][1])
    data += struct.pack(">II", sum(flags_ex), num_new)
    return data + e.flush(), gb, c.gr


def symbol_dict_huff(classes, num_input, export, refagg=False, rtemplate=0, rat=((-1, -1), (-1, -1)),
                     mmr_classes=(), input_symbols=(), sel=None, custom=None):
    """Huffman-coded dictionary with standard tables (or custom ones by sel).
    Without refagg each height class is a collective bitmap: uncompressed, or
    MMR for the class numbers in mmr_classes."""
    sel = sel or {}
    custom = list(custom or [])
    t_dh = TABLES[{0: 4, 1: 5}[sel.get("dh", 0)]] if sel.get("dh", 0) in (0, 1) else custom.pop(0)
    t_dw = TABLES[{0: 2, 1: 3}[sel.get("dw", 0)]] if sel.get("dw", 0) in (0, 1) else custom.pop(0)
    t_bm = TABLES[1] if sel.get("bmsize", 0) == 0 else custom.pop(0)
    t_agg = TABLES[1] if sel.get("agginst", 0) == 0 else custom.pop(0)
    num_new = sum(len(c[1]) for c in classes)
    codelen = code_length(num_input + num_new)
    bits = Bits()
    gr = Ctx(1 << GR_CONTEXT_BITS[rtemplate])
    syms = list(input_symbols)
    prev_h = 0
    for ci, (height, entries) in enumerate(classes):
        t_dh.put(bits, height - prev_h)
        prev_h = height
        prev_w = 0
        for ent in entries:
            bm = ent[-1] if refagg else ent
            t_dw.put(bits, bm.w - prev_w)
            prev_w = bm.w
            if refagg:
                if ent[0] == "ref":
                    _, sid, rdx, rdy, bm = ent
                    t_agg.put(bits, 1)
                    bits.put(sid, codelen)
                    TABLES[15].put(bits, rdx)
                    TABLES[15].put(bits, rdy)
                    e = MQ()
                    encode_refinement(e, gr, bm, syms[sid], rtemplate, rdx, rdy, rat)
                    rdata = e.flush()
                    TABLES[1].put(bits, len(rdata))
                    bits.align()
                    bits.raw(rdata)
                else:
                    _, tp, bm = ent
                    t_agg.put(bits, tp.count())
                    tp.symbols = syms
                    tp._gr = gr
                    tabs = {"fs": TABLES[6], "ds": TABLES[8], "dt": TABLES[11], "rdw": TABLES[15],
                            "rdh": TABLES[15], "rdx": TABLES[15], "rdy": TABLES[15], "rsize": TABLES[1]}
                    encode_text_huff(bits, tp, tabs, None, codelen)
                syms.append(bm)
        t_dw.put(bits, None)
        if not refagg:
            total = sum(b.w for b in entries)
            coll = Bitmap(total, height)
            xo = 0
            for b in entries:
                for yy in range(height):
                    coll.rows[yy][xo:xo + b.w] = b.rows[yy]
                xo += b.w
            if ci in mmr_classes:
                data = g4(coll)
                t_bm.put(bits, len(data))
                bits.align()
                bits.raw(data)
            else:
                t_bm.put(bits, 0)
                bits.align()
                bits.raw(coll.packed())
            syms.extend(entries)
    flags_ex = export if export is not None else [False] * num_input + [True] * num_new
    for r in export_runs(flags_ex):
        TABLES[1].put(bits, r)
    flags = 1 | (2 if refagg else 0) | (sel.get("dh", 0) << 2) | (sel.get("dw", 0) << 4) | \
        (sel.get("bmsize", 0) << 6) | (sel.get("agginst", 0) << 7) | (rtemplate << 12)
    data = struct.pack(">H", flags)
    if refagg and rtemplate == 0:
        data += struct.pack(">bbbb", rat[0][0], rat[0][1], rat[1][0], rat[1][1])
    data += struct.pack(">II", sum(flags_ex), num_new)
    return data + bits.data()


# ---------------------------------------------------------------------------
# Pattern dictionaries and halftone regions (T.88 6.6, 6.7).


def pattern_dict(patterns, template=0, mmr=False):
    pw, ph = patterns[0].w, patterns[0].h
    coll = Bitmap(pw * len(patterns), ph)
    for i, p in enumerate(patterns):
        for y in range(ph):
            coll.rows[y][i * pw:(i + 1) * pw] = p.rows[y]
    flags = (1 if mmr else 0) | (template << 1)
    head = struct.pack(">BBBI", flags, pw, ph, len(patterns) - 1)
    if mmr:
        return head + g4(coll)
    e = MQ()
    at = [(-pw, 0), (-3, -1), (2, -2), (-2, -2)]
    encode_generic(e, generic_stats(template), coll, template, at)
    return head + e.flush()


def halftone_skip(gw, gh, gx, gy, rx, ry, pw, ph, w, h):
    s = Bitmap(gw, gh)
    for m in range(gh):
        for n in range(gw):
            x = (gx + m * ry + n * rx) >> 8
            y = (gy + m * rx - n * ry) >> 8
            if x + pw <= 0 or x >= w or y + ph <= 0 or y >= h:
                s.rows[m][n] = 1
    return s


def halftone_region(w, h, gray, npatterns, pw, ph, gx=0, gy=0, rx=None, ry=0, template=0, mmr=False,
                    enable_skip=False, comb_op=0, default_pixel=0, x=0, y=0, op=0):
    """gray: rows of gray values (HGH rows of HGW)."""
    gh, gw = len(gray), len(gray[0])
    rx = rx if rx is not None else pw * 256
    bpp = code_length(npatterns)
    skip = halftone_skip(gw, gh, gx, gy, rx, ry, pw, ph, w, h) if enable_skip else None
    planes = []
    for j in range(bpp - 1, -1, -1):
        plane = Bitmap(gw, gh)
        for m in range(gh):
            for n in range(gw):
                v = gray[m][n]
                plane.rows[m][n] = ((v >> j) & 1) ^ ((v >> (j + 1)) & 1)
        planes.append(plane)
    flags = (1 if mmr else 0) | (template << 1) | (8 if enable_skip else 0) | (comb_op << 4) | (default_pixel << 7)
    head = region_info(w, h, x, y, op) + struct.pack(">BIIiiHH", flags, gw, gh, gx, gy, rx, ry)
    if mmr:
        return head + b"".join(g4(p) for p in planes)
    e = MQ()
    s = generic_stats(template)
    at = [(3 if template <= 1 else 2, -1), (-3, -1), (2, -2), (-2, -2)]
    for p in planes:
        encode_generic(e, s, p, template, at, skip=skip)
    return head + e.flush()


def compose(dst, src, x, y, op):
    """T.88 combination of src into dst at (x, y): 0 OR, 1 AND, 2 XOR,
    3 XNOR, 4 REPLACE."""
    for j in range(src.h):
        for i in range(src.w):
            dx, dy = x + i, y + j
            if 0 <= dx < dst.w and 0 <= dy < dst.h:
                d, v = dst.rows[dy][dx], src.rows[j][i]
                dst.rows[dy][dx] = [d | v, d & v, d ^ v, 1 - (d ^ v), v][op]


def render_halftone(w, h, gray, pats, gx, gy, rx, ry, enable_skip, comb_op, default_pixel):
    """The region a halftone segment describes (T.88 6.6.5)."""
    pw, ph = pats[0].w, pats[0].h
    region = Bitmap(w, h, [[default_pixel] * w for _ in range(h)])
    skip = halftone_skip(len(gray[0]), len(gray), gx, gy, rx, ry, pw, ph, w, h) if enable_skip else None
    for m in range(len(gray)):
        for n in range(len(gray[0])):
            if skip and skip.rows[m][n]:
                continue
            compose(region, pats[min(gray[m][n], len(pats) - 1)], (gx + m * ry + n * rx) >> 8,
                    (gy + m * rx - n * ry) >> 8, comb_op)
    return region


# ---------------------------------------------------------------------------
# Output of the oracle.


def read_pbm(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"P4"
    # Header: P4, whitespace, width, whitespace, height, one whitespace byte.
    fields, pos = [], 2
    while len(fields) < 2:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    return fields[0], fields[1], data[pos + 1:]


def jbig2dec(page, globals_data=None, strict=True):
    """Decodes an embedded stream with jbig2dec; (width, height, packed rows).
    Strict: any warning of jbig2dec is an error of the fixture."""
    with tempfile.TemporaryDirectory() as d:
        pf = os.path.join(d, "page.jb2")
        with open(pf, "wb") as f:
            f.write(page)
        args = ["jbig2dec", "-v", "2", "-e", "-t", "pbm", "-o", os.path.join(d, "out.pbm")]
        if globals_data is not None:
            gf = os.path.join(d, "globals.jb2")
            with open(gf, "wb") as f:
                f.write(globals_data)
            args += [gf, pf]
        else:
            args += [pf]
        r = subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        bad = [l for l in r.stdout.splitlines() if "WARNING" in l or "FATAL" in l]
        # One pattern: jbig2dec decodes a bit plane the standard does not have
        # and clamps its gray values back to the one pattern.
        bad = [l for l in bad if "gray-scale index 1 out of range" not in l]
        if strict and bad:
            raise RuntimeError("jbig2dec: " + "; ".join(bad))
        return read_pbm(os.path.join(d, "out.pbm"))
