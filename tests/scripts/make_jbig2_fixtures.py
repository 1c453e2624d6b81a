#!/usr/bin/python3
"""Makes the JBIG2 fixtures of tests/data/jbig2/: hand-made embedded JBIG2
streams (NAME.jb2, with NAME.globals.jb2 when the case has global segments)
and the page that jbig2dec decodes from them (NAME.pbm). Also a PDF with
the same data as an image XObject (/JBIG2Decode with /JBIG2Globals), and
the seed corpus of the fuzz target.

Usage: /usr/bin/python3 tests/scripts/make_jbig2_fixtures.py
Needs jbig2dec, tiffcp (libtiff-tools) and python3-pikepdf.
"""
import os
import random
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jbig2_writer import *  # noqa: E402,F401,F403

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "jbig2")
CORPUS = os.path.join(ROOT, "fuzz", "corpus", "jbig2")

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


# ---------------------------------------------------------------------------
# Pictures.


def scan_like(w, h, seed, density=0.35):
    """Blobs, strokes and noise, with repeated rows (typical prediction has
    rows to skip) and isolated dots (every kind of neighbourhood)."""
    rng = random.Random(seed)
    b = Bitmap(w, h)
    for _ in range(int(w * h * density / 40)):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        bw, bh = rng.randrange(1, 9), rng.randrange(1, 6)
        for y in range(y0, min(h, y0 + bh)):
            for x in range(x0, min(w, x0 + bw)):
                b.rows[y][x] = 1
    for _ in range(w * h // 25):
        b.rows[rng.randrange(h)][rng.randrange(w)] ^= 1
    for y in range(1, h):
        if rng.random() < 0.25:
            b.rows[y] = list(b.rows[y - 1])
    for y in range(h):
        if rng.random() < 0.08:
            b.rows[y] = [0] * w
    return b


def noise(w, h, seed, p=0.5):
    rng = random.Random(seed)
    return Bitmap(w, h, [[1 if rng.random() < p else 0 for _ in range(w)] for _ in range(h)])


def perturb(b, seed, p=0.08):
    rng = random.Random(seed)
    return Bitmap(b.w, b.h, [[v ^ (1 if rng.random() < p else 0) for v in r] for r in b.rows])


def glyph(w, h, seed):
    """A symbol: an outline with a stroke or two across it."""
    rng = random.Random(seed)
    b = Bitmap(w, h)
    for x in range(w):
        b.rows[0][x] = b.rows[h - 1][x] = 1
    for y in range(h):
        b.rows[y][0] = 1
        if rng.random() < 0.7:
            b.rows[y][w - 1] = 1
    for _ in range(2):
        y = rng.randrange(h)
        for x in range(w):
            if rng.random() < 0.8:
                b.rows[y][x] = 1
    for _ in range(w * h // 8):
        b.rows[rng.randrange(h)][rng.randrange(w)] ^= 1
    return b


def resized(b, w, h, seed):
    """b grown or shrunk to w x h, roughly, for refinements."""
    rng = random.Random(seed)
    out = Bitmap(w, h)
    for y in range(h):
        for x in range(w):
            v = b.get(x * b.w // max(w, 1), y * b.h // max(h, 1))
            out.rows[y][x] = v ^ (1 if rng.random() < 0.05 else 0)
    return out


def page(w, h, segments, default_pixel=0, start=0, **kw):
    return segment(start, 48, page_info(w, h, default_pixel, **kw)) + b"".join(segments)


# ---------------------------------------------------------------------------
# Generic regions: templates 0-3, with and without typical prediction, with
# nominal, near and far adaptive pixels.

GENERIC_AT = {
    0: [(3, -1), (-3, -1), (2, -2), (-2, -2)],
    1: [(-5, 0)],
    2: [(7, -2)],
    3: [(-30, -1)],
}


def make_generic(t, tpgdon, nominal):
    def fn():
        b = scan_like(133, 61, 10 + t)
        at = NOMINAL_AT[t] if nominal else GENERIC_AT[t]
        return page(133, 61, [segment(1, 38, generic_region(b, t, at, tpgdon))]), None, b
    return fn


for _t in range(4):
    for _tp in (False, True):
        CASES["generic_t%d%s" % (_t, "_tpgdon" if _tp else "")] = make_generic(_t, _tp, _t != 0 or not _tp)


# The pixel of each context bit, in the writer's (the standard's) order.
def context_pixels(t, at):
    if t == 0:
        return [(-1, 0), (-2, 0), (-3, 0), (-4, 0), at[0], (2, -1), (1, -1), (0, -1), (-1, -1), (-2, -1), at[1], at[2],
                (1, -2), (0, -2), (-1, -2), at[3]]
    if t == 1:
        return [(-1, 0), (-2, 0), (-3, 0), at[0], (2, -1), (1, -1), (0, -1), (-1, -1), (-2, -1), (2, -2), (1, -2),
                (0, -2), (-1, -2)]
    if t == 2:
        return [(-1, 0), (-2, 0), at[0], (1, -1), (0, -1), (-1, -1), (-2, -1), (1, -2), (0, -2), (-1, -2)]
    return [(-1, 0), (-2, 0), (-3, 0), (-4, 0), at[0], (1, -1), (0, -1), (-1, -1), (-2, -1), (-3, -1)]


def plant(b, t, at, patterns, times=4):
    """Sets the neighbourhoods of pixels on a grid so that their contexts are
    the given patterns: the typical-prediction context shares its state
    with the pixels of that context, and a wrong constant shows."""
    pix = context_pixels(t, at)
    sites = [(x, y) for y in range(3, b.h - 1, 5) for x in range(6, b.w - 5, 12)]
    wanted = [p for p in patterns for _ in range(times)]
    assert len(sites) >= len(wanted)
    for (x, y), pat in zip(sites, wanted):
        for bit, (dx, dy) in enumerate(pix):
            b.rows[y + dy][x + dx] = (pat >> bit) & 1
    for (x, y), pat in zip(sites, wanted):
        assert gb_context(b, x, y, t, at) == pat


@case
def generic_tpgdon_planted():
    # Every template, the typical-prediction context and each of its
    # one-pixel neighbours planted many times.
    segs = []
    for t in range(4):
        at = NOMINAL_AT[t]
        b = scan_like(160, 60, 60 + t, density=0.2)
        tp = GB_TP_CONTEXT[t]
        for y in range(2, 60, 5):
            b.rows[y] = list(b.rows[y - 1])
        plant(b, t, at, [tp] + [tp ^ (1 << k) for k in range(GB_CONTEXT_BITS[t])])
        segs.append(segment(1 + t, 38, generic_region(b, t, at, True, y=60 * t)))
    return page(160, 240, segs), None
CASES["generic_t0_far_at"] = lambda: (page(77, 40, [segment(1, 38, generic_region(
    scan_like(77, 40, 3), 0, [(-17, -1), (5, -3), (-64, -2), (-2, 0)], True))]), None)


@case
def generic_t0_noise_tpgdon():
    # Dense noise with copied rows: every 16-bit context appears, so the
    # typical-prediction context shares its state with a real one.
    b = noise(300, 220, 5)
    for y in range(0, 220, 3):
        if y:
            b.rows[y] = list(b.rows[y - 1])
    return page(300, 220, [segment(1, 38, generic_region(b, 0, NOMINAL_AT[0], True))]), None, b


@case
def generic_tpgdon_blank_first_row():
    b = scan_like(40, 12, 4)
    b.rows[0] = [0] * 40
    b.rows[1] = [0] * 40
    return page(40, 12, [segment(1, 38, generic_region(b, 2, NOMINAL_AT[2], True))]), None


# ---------------------------------------------------------------------------
# Refinement regions.


def make_refine(t, tpgron):
    """The page refined twice: an intermediate refinement of the page, then
    an immediate refinement of that stored region replacing the page."""
    def fn():
        base = scan_like(70, 33, 20 + t)
        mid = perturb(base, 30 + t, 0.04)
        fin = perturb(mid, 35 + t, 0.04)
        for y in range(5, 12):
            mid.rows[y] = list(base.rows[y])
            fin.rows[y] = list(mid.rows[y])
        at = ((-1, -1), (-1, -1)) if tpgron else ((1, -1), (-2, 1))
        segs = [segment(1, 38, generic_region(base, 0)),
                segment(2, 40, refinement_region(mid, base, t, tpgron, at)),
                segment(3, 42, refinement_region(fin, mid, t, tpgron, at, op=4), refs=(2,))]
        data = page(70, 33, segs)
        if t == 1 and tpgron:
            # jbig2dec 0.19 codes the typical-prediction bit of template 1 in
            # the context of R(1, 0) alone, where the standard's reused
            # context is that of R(0, 0): the picture comes from the writer.
            segs_jb = [segs[0], segment(2, 40, refinement_region(mid, base, t, tpgron, at, tp_context=0x40)),
                       segment(3, 42, refinement_region(fin, mid, t, tpgron, at, op=4, tp_context=0x40), refs=(2,))]
            assert jbig2dec(page(70, 33, segs_jb))[2] == fin.packed()
            assert jbig2dec(data, strict=False)[2] != fin.packed()
            return data, None, fin, "writer"
        return data, None, fin
    return fn


for _t in (0, 1):
    for _tp in (False, True):
        CASES["refine_t%d%s" % (_t, "_tpgron" if _tp else "")] = make_refine(_t, _tp)


@case
def refine_page_offset():
    # A refinement without a referred-to segment refines the page area under
    # it. jbig2dec 0.19 takes the page from its origin instead: the picture
    # comes from the writer.
    base = scan_like(64, 40, 41)
    target = perturb(base.sub(9, 5, 30, 20), 42, 0.05)
    segs = [segment(1, 38, generic_region(base, 0)),
            segment(2, 42, refinement_region(target, base.sub(9, 5, 30, 20), 0, True, op=4, x=9, y=5))]
    expect = Bitmap(64, 40, [list(r) for r in base.rows])
    for y in range(20):
        expect.rows[5 + y][9:39] = target.rows[y]
    return page(64, 40, segs), None, expect, "writer"


@case
def refine_intermediate_generic():
    # Intermediate generic regions are beyond jbig2dec 0.19 ("NYI"): the
    # picture comes from the writer.
    ref = scan_like(50, 20, 43)
    mid = perturb(ref, 44, 0.05)
    fin = perturb(mid, 45, 0.05)
    segs = [segment(1, 36, generic_region(ref, 3)),
            segment(2, 40, refinement_region(mid, ref, 0), refs=(1,)),
            segment(3, 42, refinement_region(fin, mid, 1, True, x=3, y=4), refs=(2,))]
    expect = Bitmap(60, 30)
    for y in range(20):
        expect.rows[4 + y][3:53] = fin.rows[y]
    return page(60, 30, segs), None, expect, "writer"


# ---------------------------------------------------------------------------
# Symbol dictionaries and text regions.


def glyph_set(n, seed, heights=(7, 9, 12)):
    rng = random.Random(seed)
    classes = []
    k = 0
    for h in heights:
        entries = []
        widths = sorted(rng.randrange(3, 14) for _ in range(n // len(heights)))
        for w in widths:
            entries.append(glyph(w, h, seed * 100 + k))
            k += 1
        classes.append((h, entries))
    return classes


def flat(classes):
    return [b for _, es in classes for b in es]


def lines_of_text(nsyms, seed, nlines=4, per_line=9, strips_log=0, refine=None, syms=None):
    """Strips of instances: symbol IDs, gaps, CURT within the strip."""
    rng = random.Random(seed)
    strips = []
    for li in range(nlines):
        inst = []
        for k in range(per_line):
            sid = rng.randrange(nsyms)
            curt = rng.randrange(1 << strips_log) if strips_log else 0
            ids = rng.randrange(0, 4) if k else None
            ref = None
            if refine and syms is not None and rng.random() < refine:
                s = syms[sid]
                rdw, rdh = rng.randrange(-2, 3), rng.randrange(-2, 3)
                rdx, rdy = rng.randrange(-1, 2), rng.randrange(-1, 2)
                ref = (rdw, rdh, rdx, rdy, resized(s, s.w + rdw, s.h + rdh, rng.randrange(1000)))
            inst.append((curt, sid, ids, ref))
        strips.append((rng.randrange(8, 16) if li else 2, rng.randrange(0, 12), inst))
    return strips


def make_text_arith(corner, transposed, log_strips, comb_op, refine, ds_offset, default_pixel=0):
    def fn():
        classes = glyph_set(9, 50 + corner)
        syms = flat(classes)
        d, _, _ = symbol_dict_arith(classes, 0, None, template=corner % 4)
        p = TextParams(syms, lines_of_text(len(syms), 60 + corner, strips_log=log_strips,
                                           refine=0.4 if refine else None, syms=syms),
                       stript=1, log_strips=log_strips, ref_corner=corner, transposed=transposed, comb_op=comb_op,
                       default_pixel=default_pixel, ds_offset=ds_offset, refine=refine,
                       rtemplate=corner & 1)
        segs = [segment(1, 0, d), segment(2, 6, text_region_arith(p, 150, 90, 5, 3), refs=(1,))]
        return page(160, 100, segs), None
    return fn


CASES["text_arith_bl"] = make_text_arith(0, False, 0, 0, False, 0)
CASES["text_arith_tl_strips"] = make_text_arith(1, False, 2, 0, False, -2)
CASES["text_arith_br_refine"] = make_text_arith(2, False, 1, 2, True, 3)
CASES["text_arith_tr_xnor"] = make_text_arith(3, False, 0, 3, False, 0, default_pixel=1)
CASES["text_arith_transposed_bl"] = make_text_arith(0, True, 0, 0, True, 1)
CASES["text_arith_transposed_tl"] = make_text_arith(1, True, 3, 1, False, 0, default_pixel=1)
CASES["text_arith_transposed_br"] = make_text_arith(2, True, 0, 2, False, -16)
CASES["text_arith_transposed_tr"] = make_text_arith(3, True, 2, 0, True, 15)


def make_text_huff(corner, transposed, log_strips, refine, mmr_classes, lengths_kind, pad=0):
    def fn():
        classes = glyph_set(12, 70 + corner)
        syms = flat(classes)
        d = symbol_dict_huff(classes, 0, None, mmr_classes=mmr_classes)
        p = TextParams(syms, lines_of_text(len(syms), 80 + corner, strips_log=log_strips,
                                           refine=0.4 if refine else None, syms=syms),
                       stript=1, log_strips=log_strips, ref_corner=corner, transposed=transposed, refine=refine,
                       rtemplate=1 - (corner & 1), ds_offset=-1)
        p.rsize_pad = pad
        n = len(syms)
        if lengths_kind == "flat":
            lengths = None
        else:
            # Varied lengths with runs of repeats and of zeros (symbols
            # never used get no code).
            used = sorted({sid for _, _, inst in p.strips for _, sid, _, _ in inst})
            lengths = [0] * n
            order = list(used)
            for i, sid in enumerate(order):
                lengths[sid] = 3 if i < 2 else 4 if i < 6 else 5 if i < 14 else 6
            # A complete enough code: fill from the canonical tail.
        run_lengths = [0] * 35
        for l in range(0, 8):
            run_lengths[l] = 4
        run_lengths[32] = 3
        run_lengths[33] = 3
        run_lengths[34] = 3
        segs = [segment(1, 0, d), segment(2, 6, text_region_huff(p, 150, 90, 4, 2, lengths=lengths,
                                                                    run_lengths=run_lengths), refs=(1,))]
        if refine:
            # jbig2dec 0.19 does not decode the refinements of Huffman text
            # regions as the standard codes them (the bytes of each follow
            # its size, from the next byte boundary): the twin is the same
            # region coded arithmetically.
            twin = [segment(1, 0, d), segment(2, 6, text_region_arith(p, 150, 90, 4, 2), refs=(1,))]
            assert jbig2dec(page(160, 100, segs), strict=False)[2] != jbig2dec(page(160, 100, twin))[2]
            return page(160, 100, segs), None, ("twin", page(160, 100, twin), None)
        return page(160, 100, segs), None
    return fn


CASES["text_huff_bl"] = make_text_huff(0, False, 0, False, (), "flat")
CASES["text_huff_tl_strips_mmr"] = make_text_huff(1, False, 2, False, (1,), "varied")
CASES["text_huff_refine"] = make_text_huff(2, False, 1, True, (0, 2), "flat")
CASES["text_huff_transposed_refine"] = make_text_huff(3, True, 0, True, (), "varied")
# Bytes after each refinement's coded data, inside its size.
CASES["text_huff_refine_padded"] = make_text_huff(2, False, 1, True, (0,), "flat", pad=3)


@case
def padded_segments():
    # Segment data longer than what the handlers read: the next header
    # comes after the data all the same.
    a = generic_region(scan_like(60, 20, 230), 1) + b"\x00\x11\x22\x33\x44"
    b = generic_region(scan_like(60, 20, 231), 2, x=10, y=15, op=2) + b"\xff\xac\xff"
    classes = glyph_set(6, 232)
    d, _, _ = symbol_dict_arith(classes, 0, None)
    p = TextParams(flat(classes), lines_of_text(6, 233, nlines=2, per_line=5))
    segs = [segment(1, 38, a), segment(2, 38, b), segment(3, 0, d + b"\x00" * 7),
            segment(4, 6, text_region_arith(p, 70, 40, 0, 5) + b"\x01\x02", refs=(3,))]
    return page(80, 45, segs), None


@case
def text_huff_custom_tables():
    classes = glyph_set(6, 91)
    syms = flat(classes)
    # A custom delta-height and delta-width table for the dictionary, and
    # a custom FS table for the text region.
    t_dh, tab_dh = custom_table_segment(False, 3, 4, 0, 20, [(2, 3), (2, 3), (3, 2)], 4, 4)
    t_dw, tab_dw = custom_table_segment(True, 3, 3, 0, 16, [(1, 2), (2, 2), (3, 3)], 5, 5, 4)
    t_fs, tab_fs = custom_table_segment(False, 4, 5, -8, 40, [(2, 3), (3, 4), (3, 5)], 4, 4)
    d = symbol_dict_huff(classes, 0, None, sel={"dh": 3, "dw": 3}, custom=[tab_dh, tab_dw])
    p = TextParams(syms, lines_of_text(len(syms), 92), ref_corner=1)
    segs = [segment(1, 53, t_dh), segment(2, 53, t_dw), segment(3, 53, t_fs),
            segment(4, 0, d, refs=(1, 2)),
            segment(5, 6, text_region_huff(p, 150, 80, sel={"fs": 3}, custom=[tab_fs]), refs=(4, 3))]
    return page(160, 90, segs), None


@case
def symdict_refagg_arith():
    base = glyph_set(6, 101)
    bsyms = flat(base)
    d1, _, _ = symbol_dict_arith(base, 0, None, template=1)
    n_in = len(bsyms)
    rng = random.Random(102)
    entries = []
    # Refinements of input symbols, one aggregate of three input symbols,
    # and a refinement of a symbol of this dictionary.
    for k in range(4):
        s = bsyms[k]
        entries.append(("ref", k, rng.randrange(-1, 2), rng.randrange(-1, 2), perturb(s, 200 + k)))
    agg = TextParams(None, [(0, 0, [(0, 1, None, None), (0, 4, 1, None), (0, 2, 0, None)])], stript=0,
                     ref_corner=1, refine=True, rtemplate=0)
    entries.append(("agg", agg, Bitmap(30, 12)))
    entries.append(("ref", n_in + 1, 0, 0, perturb(bsyms[1], 300)))
    classes = [(12, entries)]
    # Sizes: refinement targets have their symbol's height; all in one class
    # of height 12 means resizing to that height.
    fixed = []
    for e in entries:
        bm = e[-1]
        if bm.h != 12:
            bm = resized(bm, bm.w, 12, 5)
        fixed.append(e[:-1] + (bm,))
    classes = [(12, fixed)]
    d2, _, _ = symbol_dict_arith(classes, n_in, [False] * 2 + [True] * (n_in - 2) + [True] * len(fixed),
                                 refagg=True, rtemplate=0, rat=((-1, -1), (-1, -1)), input_symbols=bsyms)
    allsyms = bsyms[2:] + [e[-1] for e in fixed]
    p = TextParams(allsyms, lines_of_text(len(allsyms), 103))
    segs = [segment(1, 0, d1), segment(2, 0, d2, refs=(1,)),
            segment(3, 6, text_region_arith(p, 150, 80), refs=(2,))]
    return page(150, 80, segs), None


def refagg_huff(aggregate):
    base = glyph_set(6, 111)
    bsyms = flat(base)
    d1 = symbol_dict_huff(base, 0, None)
    n_in = len(bsyms)
    entries = []
    for k in range(3):
        s = bsyms[k]
        entries.append(("ref", k, k - 1, 1 - k, resized(perturb(s, 210 + k), s.w, 9, 3)))
    entries.sort(key=lambda e: e[-1].w)
    if aggregate:
        # Table B.11 has no delta T below 1: the strip starts one row up.
        agg = TextParams(None, [(1, 0, [(0, 0, None, None), (0, 3, 2, None)])], stript=1, ref_corner=1,
                         refine=True, rtemplate=1)
        entries.append(("agg", agg, Bitmap(20, 9)))
    d2 = symbol_dict_huff([(9, entries)], n_in, None, refagg=True, rtemplate=1, input_symbols=bsyms)
    allsyms = bsyms + [e[-1] for e in entries]
    p = TextParams(allsyms, lines_of_text(len(allsyms), 113))
    text = segment(3, 6, text_region_huff(p, 150, 80), refs=(1, 2))
    data = page(150, 80, [segment(1, 0, d1), segment(2, 0, d2, refs=(1,)), text])
    # jbig2dec 0.19 decodes neither the refinements of a Huffman dictionary
    # as the standard codes them (the bytes of each follow its size, from
    # the next byte boundary) nor its aggregates (it reads a symbol ID code
    # table where the standard codes the IDs in SBSYMCODELEN bits): the
    # twin codes the dictionary arithmetically.
    d2a, _, _ = symbol_dict_arith([(9, entries)], n_in, None, refagg=True, rtemplate=1, input_symbols=bsyms)
    twin = page(150, 80, [segment(1, 0, d1), segment(2, 0, d2a, refs=(1,)), text])
    assert jbig2dec(data, strict=False)[2] != jbig2dec(twin)[2]
    return data, None, ("twin", twin, None)


CASES["symdict_refine_huff"] = lambda: refagg_huff(False)
CASES["symdict_aggregate_huff"] = lambda: refagg_huff(True)


@case
def symdict_context_retained():
    # Dictionary B goes on with the generic contexts that dictionary A
    # retained. jbig2dec 0.19 has neither: its twin codes B afresh.
    a = glyph_set(6, 121)
    b = glyph_set(6, 122)
    syms = flat(a) + flat(b)
    p = TextParams(syms, lines_of_text(len(syms), 123))
    export = [False] * len(flat(a)) + [True] * len(flat(b))

    def stream(carry):
        da, gb, gr = symbol_dict_arith(a, 0, None, template=2, retained=carry)
        db, _, _ = symbol_dict_arith(b, len(flat(a)), export, template=2, used=carry, gb_in=gb,
                                     input_symbols=flat(a))
        return page(150, 80, [segment(1, 0, da), segment(2, 0, db, refs=(1,)),
                              segment(3, 6, text_region_arith(p, 150, 80), refs=(1, 2))])

    return stream(True), None, ("twin", stream(False), None)


@case
def symdict_export_runs():
    a = glyph_set(9, 131)
    syms = flat(a)
    export = [i % 3 != 1 for i in range(len(syms))]
    d, _, _ = symbol_dict_arith(a, 0, export, template=3)
    exported = [s for s, e in zip(syms, export) if e]
    p = TextParams(exported, lines_of_text(len(exported), 132))
    segs = [segment(1, 0, d), segment(2, 6, text_region_arith(p, 150, 80), refs=(1,))]
    return page(150, 80, segs), None


@case
def longform_refs():
    # A text region that refers to seven dictionaries: the long form of the
    # referred-to count, with 7 + 1 retention bits in one byte.
    segs = []
    syms = []
    for k in range(7):
        cl = glyph_set(3, 140 + k, heights=(8,))
        d, _, _ = symbol_dict_arith(cl, 0, None, template=k % 4)
        segs.append(segment(k + 1, 0, d))
        syms += flat(cl)
    p = TextParams(syms, lines_of_text(len(syms), 150))
    segs.append(segment(8, 6, text_region_arith(p, 150, 80), refs=tuple(range(1, 8))))
    return page(150, 80, segs), None


@case
def globals_text():
    classes = glyph_set(9, 161)
    syms = flat(classes)
    d, _, _ = symbol_dict_arith(classes, 0, None)
    g = segment(1, 0, d, page=0)
    p = TextParams(syms, lines_of_text(len(syms), 163))
    segs = [segment(3, 6, text_region_arith(p, 150, 80), refs=(1,))]
    return page(150, 90, segs), g


@case
def globals_refine():
    # A page refining a global intermediate region: every decoding of the
    # page finds it (jbig2dec 0.19 has no intermediate generic regions: the
    # picture comes from the writer).
    ref = scan_like(40, 20, 162)
    target = perturb(ref, 164)
    g = segment(2, 36, generic_region(ref, 2), page=0)
    segs = [segment(4, 42, refinement_region(target, ref, 0, x=10, y=6), refs=(2,))]
    expect = Bitmap(60, 30)
    for y in range(20):
        expect.rows[6 + y][10:50] = target.rows[y]
    return page(60, 30, segs), g, expect, "writer"


# ---------------------------------------------------------------------------
# Halftones.


def gray_grid(gw, gh, n, seed):
    rng = random.Random(seed)
    return [[(m * 3 + k + rng.randrange(2)) % n for k in range(gw)] for m in range(gh)]


def patterns(n, pw, ph, seed):
    """Patterns of growing darkness."""
    rng = random.Random(seed)
    out = []
    for i in range(n):
        b = Bitmap(pw, ph)
        cells = [(x, y) for y in range(ph) for x in range(pw)]
        rng.shuffle(cells)
        for x, y in cells[: (i * pw * ph) // max(n - 1, 1)]:
            b.rows[y][x] = 1
        out.append(b)
    return out


def make_halftone(template, mmr, skip, rotated, npat=8, comb_op=0, default_pixel=0):
    def fn():
        pw, ph = 4, 4
        pats = patterns(npat, pw, ph, 170 + template)
        gw, gh = 26, 15
        if rotated:
            gx, gy, rx, ry = -3 * 256, 2 * 256, 3 * 256 + 100, 1 * 256 + 30
        else:
            gx, gy, rx, ry = -2 * 256, -1 * 256, pw * 256, 0
        w, h = 90, 55
        gray = gray_grid(gw, gh, npat, 180 + template)
        region = halftone_region(w, h, gray, npat, pw, ph, gx, gy, rx, ry, template, mmr, skip, comb_op,
                                 default_pixel, x=3, y=2)
        segs = [segment(1, 16, pattern_dict(pats, template, mmr)), segment(2, 22, region, refs=(1,))]
        picture = Bitmap(100, 60)
        compose(picture, render_halftone(w, h, gray, pats, gx, gy, rx, ry, skip, comb_op, default_pixel), 3, 2, 0)
        if default_pixel:
            # jbig2dec 0.19 fills the region with bytes of 1 instead of all
            # ones: the picture comes from the writer.
            assert jbig2dec(page(100, 60, segs), strict=False)[2] != picture.packed()
            return page(100, 60, segs), None, picture, "writer"
        return page(100, 60, segs), None, picture
    return fn


CASES["halftone_t0"] = make_halftone(0, False, False, False)
CASES["halftone_t1_skip"] = make_halftone(1, False, True, False, comb_op=2)
CASES["halftone_t2_rotated_skip"] = make_halftone(2, False, True, True, npat=5, default_pixel=1, comb_op=1)
CASES["halftone_t3_rotated"] = make_halftone(3, False, False, True, npat=16, comb_op=3)
CASES["halftone_mmr"] = make_halftone(0, True, False, False, npat=6)
CASES["halftone_mmr_rotated"] = make_halftone(0, True, False, True, npat=3, comb_op=4)
CASES["halftone_one_pattern"] = make_halftone(1, False, True, True, npat=1)


# ---------------------------------------------------------------------------
# MMR generic regions, striped pages, composition.


@case
def mmr_generic():
    b = scan_like(203, 77, 190)
    b2 = scan_like(64, 30, 191)
    data = mmr_region(b2, x=100, y=40, op=2)
    # Bytes after the coded rows inside the segment's data.
    data += b"\x00\xff\x12\x34"
    segs = [segment(1, 38, mmr_region(b)), segment(2, 38, data),
            segment(3, 38, generic_region(scan_like(30, 10, 192), 3, x=5, y=60, op=0))]
    return page(210, 80, segs), None


@case
def striped_page():
    stripe = 16
    segs = []
    n = 2
    for k in range(4):
        b = scan_like(70, stripe - (k % 2) * 3, 200 + k)
        segs.append(segment(n, 38, generic_region(b, k % 4, x=k * 3, y=k * stripe)))
        n += 1
        segs.append(segment(n, 50, struct.pack(">I", k * stripe + stripe - 1)))
        n += 1
    return segment(1, 48, page_info(80, 0xFFFFFFFF, 0, striped=True, stripe_height=stripe)) + b"".join(segs), None


@case
def striped_page_default_one():
    segs = [segment(2, 38, generic_region(scan_like(50, 10, 210), 0, x=0, y=0)),
            segment(3, 50, struct.pack(">I", 9)),
            segment(4, 38, generic_region(scan_like(50, 12, 211), 1, x=7, y=10, op=1)),
            segment(5, 50, struct.pack(">I", 21))]
    return segment(1, 48, page_info(61, 0xFFFFFFFF, 1, striped=True, stripe_height=12)) + b"".join(segs), None


@case
def combination_ops():
    segs = []
    n = 1
    for op in range(5):
        b = scan_like(37 + op * 5, 19, 220 + op)
        segs.append(segment(n, 38, generic_region(b, op % 4, x=3 + op * 7, y=2 + op * 5, op=op)))
        n += 1
    return page(120, 60, segs, default_pixel=1, start=0), None


CASES_ORDER = None


def pdf_fixture(page_data, globals_data, w, h, path):
    import pikepdf
    pdf = pikepdf.new()
    gstream = pikepdf.Stream(pdf, globals_data)
    img = pikepdf.Stream(pdf, page_data)
    img.Type = pikepdf.Name.XObject
    img.Subtype = pikepdf.Name.Image
    img.Width = w
    img.Height = h
    img.ColorSpace = pikepdf.Name.DeviceGray
    img.BitsPerComponent = 1
    img.Filter = pikepdf.Name.JBIG2Decode
    img.DecodeParms = pikepdf.Dictionary(JBIG2Globals=pdf.make_indirect(gstream))
    pg = pdf.add_blank_page(page_size=(w, h))
    pg.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=pdf.make_indirect(img)))
    pg.Contents = pdf.make_indirect(pikepdf.Stream(pdf, b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (w, h)))
    pdf.save(path, compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)
    # Object numbers of the image and the globals, for the test.
    with pikepdf.open(path) as p:
        im = p.pages[0].Resources.XObject.Im0
        return im.objgen[0], im.DecodeParms.JBIG2Globals.objgen[0]


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        os.remove(os.path.join(OUT, f))
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    os.makedirs(CORPUS)
    for name in sorted(CASES):
        made = CASES[name]()
        page_data, globals_data = made[0], made[1]
        with open(os.path.join(OUT, name + ".jb2"), "wb") as f:
            f.write(page_data)
        if globals_data is not None:
            with open(os.path.join(OUT, name + ".globals.jb2"), "wb") as f:
                f.write(globals_data)
        expected = made[2] if len(made) > 2 else None
        if isinstance(expected, tuple):
            oracle = "twin"
            w, h, rows = jbig2dec(expected[1], expected[2])
        elif expected is not None and len(made) > 3:
            oracle = "writer"
            w, h, rows = expected.w, expected.h, expected.packed()
        else:
            oracle = "jbig2dec"
            w, h, rows = jbig2dec(page_data, globals_data)
            if expected is not None and expected.packed() != rows:
                raise SystemExit("jbig2dec does not give the coded picture for " + name)
        with open(os.path.join(OUT, name + ".pbm"), "wb") as f:
            f.write(b"P4\n%d %d\n" % (w, h) + rows)
        # Fuzz seeds: the first byte says how much of the rest is globals.
        seed = bytes([min(len(globals_data or b""), 255) if globals_data and len(globals_data) < 256 else 0])
        gl = globals_data if globals_data and len(globals_data) < 256 else b""
        if len(page_data) + len(gl) < 4096:
            with open(os.path.join(CORPUS, name), "wb") as f:
                f.write(seed + gl + page_data)
        print("%-32s %5d bytes  %dx%d%s" % (name, len(page_data), w, h, "" if oracle == "jbig2dec" else "  (%s)" % oracle))
    page_data, globals_data = CASES["globals_text"]()[:2]
    w, h, _ = jbig2dec(page_data, globals_data)
    im, gl = pdf_fixture(page_data, globals_data, w, h, os.path.join(OUT, "globals_text.pdf"))
    with open(os.path.join(OUT, "globals_text.pdf.txt"), "w") as f:
        f.write("image %d\nglobals %d\n" % (im, gl))


if __name__ == "__main__":
    main()
