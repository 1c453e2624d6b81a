#!/usr/bin/python3
"""Makes the data of bench/jbig2_bench.cpp (bench/data/jbig2/): one text
page at 300 dpi (2550 x 3300), coded twice as embedded JBIG2 streams:
  generic_page.jb2  one immediate generic region, template 0, typical
                    prediction on (the whole page as pixels);
  text_page.jb2     a symbol dictionary and one immediate text region
                    placing its symbols in lines.
jbig2dec decodes both to the same page (checked here).

Usage: /usr/bin/python3 tests/scripts/make_jbig2_bench_data.py
Needs numpy (python3-numpy) and jbig2dec; takes a minute or two.
"""
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jbig2_writer import (MQ, Ctx, GB_TP_CONTEXT, NOMINAL_AT, TextParams, Bitmap, jbig2dec,  # noqa: E402
                          page_info, region_info, segment, symbol_dict_arith, text_region_arith, at_bytes)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "bench", "data", "jbig2")
W, H = 2550, 3300


def glyph(w, h, rng):
    """A clean letter-like shape: a few thick strokes and a bowl."""
    b = Bitmap(w, h)
    t = max(2, w // 6)
    for _ in range(rng.randrange(2, 4)):
        kind = rng.randrange(3)
        if kind == 0:  # vertical stem
            x0 = rng.randrange(0, w - t + 1)
            for y in range(h):
                for x in range(x0, x0 + t):
                    b.rows[y][x] = 1
        elif kind == 1:  # horizontal bar
            y0 = rng.randrange(0, h - t + 1)
            for y in range(y0, y0 + t):
                for x in range(w):
                    b.rows[y][x] = 1
        else:  # bowl
            cx, cy = (w - 1) / 2, (h - 1) / 2
            rx, ry = w / 2, h / 2
            for y in range(h):
                for x in range(w):
                    d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                    if 0.55 <= d <= 1.0:
                        b.rows[y][x] = 1
    return b


def glyphs(n, seed):
    rng = random.Random(seed)
    out = []
    for i in range(n):
        h = rng.choice([22, 22, 22, 30, 30, 16])
        w = rng.randrange(10, 26)
        out.append(glyph(w, h, rng))
    return out


def place_lines(syms, seed):
    """Re-derives the strips with the lines' first x as DFS deltas."""
    rng = random.Random(seed)
    strips = []
    page = Bitmap(W, H)
    t = 0
    firsts = 0
    y = 150
    while y + 40 < H - 150:
        x = 150 + rng.randrange(0, 30)
        inst = []
        prev_end = None
        first_x = x
        while True:
            sid = rng.randrange(len(syms))
            s = syms[sid]
            if x + s.w > W - 150:
                break
            ids = None if prev_end is None else x - prev_end + 1
            inst.append((0, sid, ids, None))
            for j in range(s.h):
                row = page.rows[y + j]
                for i, v in enumerate(s.rows[j]):
                    if v:
                        row[x + i] = 1
            prev_end = x + s.w
            x = prev_end + (rng.randrange(8, 14) if rng.random() < 0.18 else rng.randrange(1, 4))
        strips.append((y - t, first_x - firsts, inst))
        firsts = first_x
        t = y
        y += 46
    return strips, page


def generic_page(page):
    """The page as one generic region, template 0, nominal adaptive pixels,
    typical prediction on; contexts computed a row at a time."""
    a = np.array(page.rows, dtype=np.uint32)
    pad = np.zeros((H + 2, W + 8), dtype=np.uint32)
    pad[2:, 4:W + 4] = a

    def px(dx, dy, y):
        return pad[y + 2 + dy, 4 + dx:4 + dx + W]

    e = MQ()
    s = Ctx(1 << 16)
    tp = GB_TP_CONTEXT[0]
    ltp = 0
    for y in range(H):
        above = a[y - 1] if y > 0 else np.zeros(W, dtype=np.uint32)
        typical = 1 if np.array_equal(a[y], above) else 0
        e.encode(typical ^ ltp, tp, s)
        ltp = typical
        if ltp:
            continue
        ctx = (px(-1, 0, y) | px(-2, 0, y) << 1 | px(-3, 0, y) << 2 | px(-4, 0, y) << 3 | px(3, -1, y) << 4 |
               px(2, -1, y) << 5 | px(1, -1, y) << 6 | px(0, -1, y) << 7 | px(-1, -1, y) << 8 | px(-2, -1, y) << 9 |
               px(-3, -1, y) << 10 | px(2, -2, y) << 11 | px(1, -2, y) << 12 | px(0, -2, y) << 13 |
               px(-1, -2, y) << 14 | px(-2, -2, y) << 15)
        row = a[y].tolist()
        for x, cx in enumerate(ctx.tolist()):
            e.encode(row[x], cx, s)
    data = region_info(W, H, 0, 0, 0) + bytes([8]) + at_bytes(0, NOMINAL_AT[0]) + e.flush()
    return segment(0, 48, page_info(W, H)) + segment(1, 38, data)


def main():
    os.makedirs(OUT, exist_ok=True)
    syms = glyphs(90, 7)
    strips, page = place_lines(syms, 8)
    classes = {}
    for s in syms:
        classes.setdefault(s.h, []).append(s)
    ordered = []
    for h in sorted(classes):
        ordered.append((h, sorted(classes[h], key=lambda b: b.w)))
    flat = [b for _, es in ordered for b in es]
    index = {id(b): i for i, b in enumerate(flat)}
    remap = [index[id(s)] for s in syms]
    strips = [(dt, dfs, [(c, remap[sid], ids, r) for c, sid, ids, r in inst]) for dt, dfs, inst in strips]
    d, _, _ = symbol_dict_arith(ordered, 0, None, template=0)
    p = TextParams(flat, strips, stript=0, ref_corner=1)
    text = segment(0, 48, page_info(W, H)) + segment(1, 0, d) + segment(2, 6, text_region_arith(p, W, H), refs=(1,))
    gen = generic_page(page)
    rows_text = jbig2dec(text)[2]
    rows_gen = jbig2dec(gen)[2]
    assert rows_text == page.packed(), "text page"
    assert rows_gen == page.packed(), "generic page"
    for name, data in (("text_page.jb2", text), ("generic_page.jb2", gen)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes,", p.count(), "instances")


if __name__ == "__main__":
    main()
