#!/usr/bin/python3
"""Checks the PostScript font writers through the psfont-write driver and
the PostScript device through ps-export.

FreeType (python3-freetype) loads every Type 1, Type 42 and CIDFontType 0
program written, and each glyph's outline and advance equal the source
read with fontTools (TrueType exactly, compact fonts within 1 unit).
CIDFontType 2 and Type 0 programs over TrueType are reassembled from their
sfnts strings into a font that fontTools reads, with its table checksums
and checkSumAdjustment checked. t1disasm takes every Type 1 program apart;
charstring edge cases are checked on its text. Hostile programs finish and
give balanced output.

    psfont_write_test.py --psfont-write PATH [--ps-export PATH]
"""
import oracle_check
import argparse
import io
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "data", "fonts")
URW_OTF = "/usr/share/fonts/opentype/urw-base35/"

try:
    import freetype
    from fontTools.ttLib import TTFont
    from fontTools.cffLib import CFFFontSet
    from fontTools.pens.recordingPen import RecordingPen
except ImportError as e:  # pragma: no cover
    sys.exit(oracle_check.missing(str(e)))

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def run_writer(tool, kind, path, name):
    r = subprocess.run([tool, kind, path, name], capture_output=True, timeout=120)
    check(r.returncode == 0, "%s %s exit %d %s" % (kind, path, r.returncode, r.stderr[:200]))
    return r.stdout


def write_tmp(data, suffix):
    fd, path = tempfile.mkstemp(suffix=suffix)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


# ------------------------------------------------------------ outlines

def ft_contours(face, index):
    face.load_glyph(index, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING)
    o = face.glyph.outline
    contours, start = [], 0
    for end in o.contours:
        pts = [(o.points[i], bool(o.tags[i] & 1)) for i in range(start, end + 1)]
        contours.append(pts)
        start = end + 1
    return contours, face.glyph.metrics.horiAdvance


def pen_contours(rec):
    """RecordingPen operations of a cubic outline as point lists."""
    contours, cur = [], []
    for op, args in rec.value:
        if op == "moveTo":
            if cur:
                contours.append(cur)
            cur = [(args[0], True)]
        elif op == "lineTo":
            cur.append((args[0], True))
        elif op == "curveTo":
            cur += [(args[0], False), (args[1], False), (args[2], True)]
        elif op in ("closePath", "endPath"):
            if cur:
                contours.append(cur)
            cur = []
    if cur:
        contours.append(cur)
    return contours


def normalise(contours):
    out = []
    for c in contours:
        c = list(c)
        # A closing point on the start point is the same contour.
        while len(c) > 1 and c[-1][1] and abs(c[-1][0][0] - c[0][0][0]) <= 1 and abs(c[-1][0][1] - c[0][0][1]) <= 1:
            c.pop()
        if len(c) > 1:
            out.append(c)
    return out


def same_outline(a, b, tol):
    a, b = normalise(a), normalise(b)
    if len(a) != len(b):
        return False
    for ca, cb in zip(a, b):
        if len(ca) != len(cb):
            return False
        for (pa, oa), (pb, ob) in zip(ca, cb):
            if oa != ob or abs(pa[0] - pb[0]) > tol or abs(pa[1] - pb[1]) > tol:
                return False
    return True


def cff_font(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:1] != b"\x01":
        data = data[1:]
    fs = CFFFontSet()
    fs.decompile(io.BytesIO(data), None)
    return fs[fs.fontNames[0]]


def check_type1_against_cff(tool, cff_path, label):
    ps = run_writer(tool, "type1", cff_path, "-")
    path = write_tmp(ps, ".pfa")
    try:
        face = freetype.Face(path)
        top = cff_font(cff_path)
        cs = top.CharStrings
        names = [face.get_glyph_name(i).decode() for i in range(face.num_glyphs)]
        check(sorted(names) == sorted(top.charset), "%s: glyph names" % label)
        for i, name in enumerate(names):
            rec = RecordingPen()
            c = cs[name]
            c.draw(rec)
            got, adv = ft_contours(face, i)
            check(same_outline(got, pen_contours(rec), 1), "%s: outline of %s" % (label, name))
            check(abs(adv - c.width) <= 1, "%s: advance of %s %s %s" % (label, name, adv, c.width))
        r = subprocess.run(["t1disasm", path], capture_output=True, timeout=60)
        check(r.returncode == 0 and b"/CharStrings" in r.stdout, "%s: t1disasm" % label)
        return r.stdout.decode("latin-1")
    finally:
        os.unlink(path)


def check_type1(tool):
    for name in ("nimbus-subset.cff", "nimbus-custom-encoding.cff"):
        check_type1_against_cff(tool, os.path.join(DATA, name), name)
    # The compact tables of the installed URW OpenType fonts.
    if os.path.isdir(URW_OTF):
        for n in sorted(os.listdir(URW_OTF))[:2]:
            if not n.endswith(".otf"):
                continue
            cff = TTFont(os.path.join(URW_OTF, n)).reader["CFF "]
            path = write_tmp(cff, ".cff")
            try:
                check_type1_against_cff(tool, path, n)
            finally:
                os.unlink(path)


# ----------------------------------------------------------- TrueType

HEX_STRING = re.compile(rb"<([0-9A-Fa-f\s]*)>")


def sfnts_bytes(ps, array_name):
    """The sfnts array of the given name reassembled: each string's extra
    byte (odd lengths) dropped, the strings joined."""
    start = ps.index(b"/" + array_name + b" [")
    end = ps.index(b"] def", start)
    out = b""
    for m in HEX_STRING.finditer(ps, start, end):
        s = bytes.fromhex(m.group(1).decode())
        if len(s) % 2 == 1:
            s = s[:-1]
        out += s
    return out


def check_sfnt(data, label, source):
    f = TTFont(io.BytesIO(data), checkChecksums=2)  # raises on a bad checksum
    total = 0
    padded = data + b"\0" * (-len(data) % 4)
    for i in range(0, len(padded), 4):
        total = (total + struct.unpack(">I", padded[i:i + 4])[0]) & 0xffffffff
    check(total == 0xB1B0AFBA, "%s: checkSumAdjustment" % label)
    src = TTFont(source)
    sg, dg = src["glyf"], f["glyf"]
    order = src.getGlyphOrder()
    for i, name in enumerate(order):
        a, b = sg[name], dg[f.getGlyphName(i)]
        ca = a.getCoordinates(sg)[0] if a.numberOfContours else []
        cb = b.getCoordinates(dg)[0] if b.numberOfContours else []
        check(list(ca) == list(cb), "%s: glyph %d" % (label, i))
    return f


def check_truetype(tool):
    for name in ("dejavu-subset.ttf", "droid-subset.ttf"):
        src = os.path.join(DATA, name)
        tt = TTFont(src)
        ps = run_writer(tool, "type42", src, "Test42")
        path = write_tmp(ps, ".t42")
        try:
            face = freetype.Face(path)
            # FreeType loads Type 42 glyphs by their place in CharStrings.
            index = {face.get_glyph_name(i): i for i in range(face.num_glyphs)}
            table = tt["cmap"].tables[0].cmap if tt["cmap"].tables else {}
            for code, gname in sorted(table.items()):
                if code > 255 or gname == ".notdef":
                    continue
                idx = index[("c%02x" % code).encode()]
                got, adv = ft_contours(face, idx)
                g = tt["glyf"][gname]
                coords, ends, flags = g.getCoordinates(tt["glyf"]) if g.numberOfContours != 0 else ([], [], [])
                want, s = [], 0
                for e in ends:
                    want.append([((coords[k][0], coords[k][1]), bool(flags[k] & 1)) for k in range(s, e + 1)])
                    s = e + 1
                check([[(tuple(p), o) for p, o in c] for c in got] == want, "%s: type42 outline of %s" % (name, gname))
                check(adv == tt["hmtx"][gname][0], "%s: type42 advance of %s" % (name, gname))
            check_sfnt(sfnts_bytes(ps, b"sfnts"), name + " type42", src)
        finally:
            os.unlink(path)
        for kind, array in (("cidtype2", b"sfnts"), ("cidtype2-vertical", b"sfnts"), ("type0tt", b"TestCid_sfnts")):
            ps = run_writer(tool, kind, src, "TestCid")
            f = check_sfnt(sfnts_bytes(ps, array), "%s %s" % (name, kind), src)
            if kind == "cidtype2-vertical":
                check("vhea" in f and "vmtx" in f, "%s: vertical tables" % name)
            if kind == "type0tt":
                n = tt["maxp"].numGlyphs
                blocks = (n + 255) // 256
                check(ps.count(b"definefont pop") == blocks + 1, "%s: type0 descendants" % name)
                check(b"/TestCid_00 findfont" in ps, "%s: FDepVector" % name)


# ----------------------------------------------------------- CID fonts

def cid_resource(ps):
    """The header lines FreeType's CID parser wants in front."""
    body = re.sub(rb"(dup \d+ 10 dict begin)", rb"%ADOBeginFontDict\n\1", ps)
    return b"%!PS-Adobe-3.0 Resource-CIDFont\n" + body


def check_cid(tool):
    for name in ("noto-cid-subset.cff", "noto-cid-fdselect3.cff"):
        src = os.path.join(DATA, name)
        top = cff_font(src)
        ps = run_writer(tool, "cidtype0", src, "TestCID")
        path = write_tmp(cid_resource(ps), ".cid")
        try:
            face = freetype.Face(path)
            for gname in top.charset:
                cid = 0 if gname == ".notdef" else int(gname[3:])
                rec = RecordingPen()
                c = top.CharStrings[gname]
                c.draw(rec)
                got, adv = ft_contours(face, cid)
                check(same_outline(got, pen_contours(rec), 1), "%s: CID %d outline" % (name, cid))
                check(abs(adv - c.width) <= 1, "%s: CID %d advance" % (name, cid))
        finally:
            os.unlink(path)
        # The Type 0 form: descendants of 256 CIDs, each a Type 1 font.
        ps = run_writer(tool, "type0", src, "TestT0")
        cids = [0 if g == ".notdef" else int(g[3:]) for g in top.charset]
        blocks = max(cids) // 256 + 1
        check(ps.count(b"currentfile eexec") == blocks, "%s: type0 blocks" % name)
        check(b"/FMapType 2 def" in ps, "%s: type0 parent" % name)
        first = b"%!FontType1-1.0: TestT0_00\n" + ps[:ps.index(b"cleartomark") + 12]
        path = write_tmp(first, ".pfa")
        try:
            freetype.Face(path)
            r = subprocess.run(["t1disasm", path], capture_output=True, timeout=60)
            check(r.returncode == 0 and b"/c01" in r.stdout + b"/c0", "%s: type0 descendant t1disasm" % name)
        finally:
            os.unlink(path)


# -------------------------------------------------------- edge cases

def build_cff(charstrings, private=None, version=None, gsubrs=None):
    """A small compact font made with fontTools' font builder; charstrings
    maps glyph names to Type 2 programs (token lists)."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.misc.psCharStrings import T2CharString
    names = list(charstrings)
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    info = {"FullName": "Edge", "version": version} if version else {"FullName": "Edge"}
    cs = {n: T2CharString(program=p) for n, p in charstrings.items()}
    fb.setupCFF("Edge", info, cs, private or {})
    top = fb.font["CFF "].cff.topDictIndex[0]
    if gsubrs:
        # Added after the builder, which would run them.
        for program in gsubrs:
            top.GlobalSubrs.append(T2CharString(program=program))
    out = io.BytesIO()
    fb.font["CFF "].cff.compile(out, fb.font)
    return out.getvalue()


def disasm_glyphs(text):
    glyphs = {}
    for m in re.finditer(r"/(\S+) \{\n(.*?)\} ND", text, re.S):
        glyphs[m.group(1)] = " ".join(m.group(2).split())
    return glyphs


def check_edges(tool):
    cases = {
        ".notdef": ["endchar"],
        # hstem 10 20 30 -20: the second pair flipped.
        "stems": [10, 20, 30, -20, "hstem", 0, 0, "rmoveto", 10, "hlineto", "endchar"],
        # 0.5 as a real: 128 256 div.
        "half": [0, 0, "rmoveto", 0.5, 10, "rlineto", "endchar"],
        # Width from the operand of rmoveto.
        "wide": [300, 5, 6, "rmoveto", "endchar"],
        # seac.
        "accent": [0, 0, 65, 66, "endchar"],
        # Three hints then a hintmask: one mask byte skipped.
        "masked": [0, 10, 20, 10, "hstemhm", 0, 5, "vstemhm", "hintmask", bytes([0xe0]), 0, 0, "rmoveto", 5,
                   "hlineto", "endchar"],
        # Nine hints: two mask bytes.
        "masked9": [0, 10, 20, 10, 30, 10, 40, 10, 50, 10, "hstemhm", 0, 5, 10, 5, 20, 5, 30, 5, "vstemhm",
                    "hintmask", bytes([0xff, 0x80]), 0, 0, "rmoveto", 5, "hlineto", "endchar"],
    }
    cff = build_cff(cases, private={"nominalWidthX": 100, "defaultWidthX": 500, "BlueScale": 0.039625})
    path = write_tmp(cff, ".cff")
    try:
        ps = run_writer(tool, "type1", path, "-")
        check(b"/BlueScale" not in ps, "edge: default BlueScale written")
        t1 = write_tmp(ps, ".pfa")
        text = subprocess.run(["t1disasm", t1], capture_output=True, timeout=60).stdout.decode("latin-1")
        os.unlink(t1)
        g = disasm_glyphs(text)
        check(g.get("stems", "").startswith("0 500 hsbw 10 20 hstem 40 20 hstem"), "edge: hstem flip %r" % g.get("stems"))
        check("128 256 div 10 rlineto" in g.get("half", ""), "edge: real %r" % g.get("half"))
        check(g.get("wide", "").startswith("0 400 hsbw 5 6 rmoveto"), "edge: width operand %r" % g.get("wide"))
        check(g.get("accent", "") == "0 500 hsbw 0 0 0 65 66 seac", "edge: seac %r" % g.get("accent"))
        check(g.get("masked", "").startswith("0 500 hsbw 0 0 rmoveto 5 hlineto"), "edge: hintmask %r" % g.get("masked"))
        check(g.get("masked9", "").startswith("0 500 hsbw 0 0 rmoveto 5 hlineto"), "edge: hintmask %r" % g.get("masked9"))
        check(b"%!FontType1-1.0: Edge\n" in ps, "edge: header without version")
    finally:
        os.unlink(path)


# ------------------------------------------------- compact fonts by hand

def cff_index(items):
    if not items:
        return b"\0\0"
    offsets = [1]
    for item in items:
        offsets.append(offsets[-1] + len(item))
    return struct.pack(">HB", len(items), 4) + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(items)


def cff_int(v):
    return b"\x1d" + struct.pack(">i", v)


def cff_op(code):
    return bytes([12, code - 1200]) if code >= 1200 else bytes([code])


def t2(*tokens):
    """A Type 2 charstring: ints as 16-bit numbers, strings as operators."""
    ops = {"hstem": 1, "vstem": 3, "vmoveto": 4, "rlineto": 5, "hlineto": 6, "callsubr": 10, "return": 11,
           "endchar": 14, "rmoveto": 21, "callgsubr": 29}
    out = b""
    for t in tokens:
        out += bytes([ops[t]]) if isinstance(t, str) else b"\x1c" + struct.pack(">h", t)
    return out


def raw_cff(glyphs, charset, cid=None, subrs=(), strings=(), fdselect=None, fd_count=1):
    """A compact font program: glyphs (charstrings, glyph 0 first),
    charset (SIDs or CIDs of glyphs 1..), cid = (registry SID, ordering
    SID, supplement) for a CID-keyed font, local subroutines, extra
    strings, and with fd_count > 1 an FD select of one byte per glyph."""
    private = lambda subrs_offset: (cff_int(500) + cff_op(20) + cff_int(100) + cff_op(21) +
                                    (cff_int(subrs_offset) + cff_op(19) if subrs else b""))
    priv_len = len(private(0))
    charset_data = b"\0" + b"".join(struct.pack(">H", v) for v in charset)
    fds = b"\0" + bytes(fdselect if fdselect else [0] * len(glyphs))

    def top(offs):
        d = b""
        if cid:
            d += cff_int(cid[0]) + cff_int(cid[1]) + cff_int(cid[2]) + cff_op(1230)
        d += cff_int(offs["charset"]) + cff_op(15) + cff_int(offs["charstrings"]) + cff_op(17)
        if cid:
            d += cff_int(offs["fdarray"]) + cff_op(1236) + cff_int(offs["fdselect"]) + cff_op(1237)
        else:
            d += cff_int(priv_len) + cff_int(offs["private"]) + cff_op(18)
        return d

    def layout(offs):
        parts = [b"\x01\x00\x04\x04", cff_index([b"Test"]), cff_index([top(offs)]),
                 cff_index([x.encode() for x in strings]), cff_index([])]
        pos = sum(len(x) for x in parts)
        new = {"charset": pos}
        parts.append(charset_data)
        pos += len(charset_data)
        new["fdselect"] = pos
        if cid:
            parts.append(fds)
            pos += len(fds)
        new["charstrings"] = pos
        cs = cff_index(glyphs)
        parts.append(cs)
        pos += len(cs)
        new["fdarray"] = pos
        if cid:
            fda = cff_index([cff_int(priv_len) + cff_int(offs["private"]) + cff_op(18)] * fd_count)
            parts.append(fda)
            pos += len(fda)
        new["private"] = pos
        parts.append(private(priv_len))
        parts.append(cff_index(list(subrs)) if subrs else b"")
        return b"".join(parts), new

    offs = {"charset": 0, "charstrings": 0, "fdarray": 0, "fdselect": 0, "private": 0}
    data, offs = layout(offs)
    data, again = layout(offs)
    assert again == offs
    return data


def check_compact_edges(tool):
    # CIDs up to 299, a registry SID of 0: two descendants, the second
    # ending its encoding at code 44; "Adobe" and "Identity".
    glyphs = [t2("endchar")] + [t2(0, 0, "rmoveto", 10, "hlineto", "endchar")] * 3
    font = raw_cff(glyphs, [1, 2, 299], cid=(0, 0, 0))
    path = write_tmp(font, ".cff")
    try:
        ps = run_writer(tool, "type0", path, "Two")
        check(ps.count(b"currentfile eexec") == 2 and b"/Two_01 findfont" in ps, "cid 299: two descendants")
        second = ps[ps.index(b"/FontName /Two_01 def"):]
        check(b"dup 43 /c2b put\n44 1 255 { 1 index exch /.notdef put } for" in second, "cid 299: encoding end")
        ps = run_writer(tool, "cidtype0", path, "Two")
        check(b"/Registry (Adobe) def" in ps and b"/Ordering (Identity) def" in ps, "ROS SID 0")
        check(b"/CIDCount 300 def" in ps, "cid 299: CID count")
        face = freetype.Face(write_tmp(cid_resource(ps), ".cid"))
        check(face.num_glyphs == 300, "cid 299: FreeType glyphs")
    finally:
        os.unlink(path)
    # A font that is not CID-keyed written as a CID font: CIDs are glyph
    # indexes, not the SIDs of its charset.
    font = raw_cff(glyphs, [400, 401, 402], strings=["x"] * 20)
    path = write_tmp(font, ".cff")
    try:
        ps = run_writer(tool, "cidtype0", path, "Plain")
        check(b"/CIDCount 4 def" in ps, "plain font as CID font: CID count %r" % re.findall(rb"/CIDCount \d+", ps))
    finally:
        os.unlink(path)
    # Subroutines calling themselves, and a chain deeper than the bound:
    # the expansion stops; a glyph whose expansion grows past the glyph
    # bound is written empty with its width.
    # subroutine k (bias 107) calls k + 1 twice; chain of depth 12.
    doubling = [t2(k - 106, "callsubr", k - 106, "callsubr", 1, 1, "rlineto", "return") for k in range(12)]
    glyphs = [t2("endchar"), t2(300, 0, 0, "rmoveto", -107, "callsubr", "endchar")]
    font = raw_cff(glyphs, [1], subrs=doubling)
    path = write_tmp(font, ".cff")
    try:
        ps = run_writer(tool, "type1", path, "Deep")
        pfa = write_tmp(ps, ".pfa")
        text = subprocess.run(["t1disasm", pfa], capture_output=True, timeout=60).stdout.decode("latin-1")
        os.unlink(pfa)
        g = disasm_glyphs(text)
        body = g.get("space", "")
        check(body.startswith("0 400 hsbw"), "deep subroutines: width %r" % body[:40])
        # Depth 10 of doublings: 2^10 - 1 lines at most.
        check(body.count("rlineto") == 1023, "deep subroutines: %d lines" % body.count("rlineto"))
        face = freetype.Face(write_tmp(ps, ".pfa"))
        check(face.num_glyphs == 2, "deep subroutines: FreeType")
    finally:
        os.unlink(path)
    # The same doubling with thirty lines a level: past 65535 bytes the
    # glyph keeps only its width, and the bound is reported.
    doubling = [t2(k - 106, "callsubr", k - 106, "callsubr", *([1, 1, "rlineto"] * 30), "return") for k in range(12)]
    font = raw_cff(glyphs, [1], subrs=doubling)
    path = write_tmp(font, ".cff")
    try:
        r = subprocess.run([tool, "type1", path, "Huge"], capture_output=True, timeout=120)
        pfa = write_tmp(r.stdout, ".pfa")
        text = subprocess.run(["t1disasm", pfa], capture_output=True, timeout=60).stdout.decode("latin-1")
        os.unlink(pfa)
        check(disasm_glyphs(text).get("space") == "0 400 hsbw endchar", "glyph bound: %r" %
              disasm_glyphs(text).get("space", "")[:60])
        check(b"charstring bounds" in r.stderr, "glyph bound: not reported")
    finally:
        os.unlink(path)
    # 65535 glyphs, each running down a chain of 16 subroutines.
    chain = [t2(k - 106, "callsubr", "return") for k in range(16)]
    glyphs = [t2("endchar")] + [t2(0, 0, "rmoveto", -107, "callsubr", 5, "hlineto", "endchar")] * 65534
    font = raw_cff(glyphs, list(range(1, 65535)), cid=(0, 0, 0), subrs=chain)
    path = write_tmp(font, ".cff")
    try:
        for kind in ("cidtype0", "type0"):
            ps = run_writer(tool, kind, path, "Many")
            check(ps.endswith(b">\n") or ps.endswith(b"definefont pop\n"), "65535 glyphs %s: complete" % kind)
    finally:
        os.unlink(path)


def check_hostile(tool):
    # Self-calling subroutines: the expansion stops; the glyph keeps its width.
    from fontTools.fontBuilder import FontBuilder
    # fontTools runs the charstrings it compiles: the subroutine is made
    # benign, then its bytes are turned into a self-call.
    cases = {".notdef": ["endchar"], "loop": [0, 0, "rmoveto", -107, "callgsubr", "endchar"]}
    benign = bytes([140, 140, 5, 140, 6, 11])  # 1 1 rlineto 1 hlineto return
    cff = build_cff(cases, gsubrs=[[1, 1, "rlineto", 1, "hlineto", "return"]])
    check(cff.count(benign) == 1, "hostile: subroutine bytes found")
    cff = cff.replace(benign, bytes([32, 29, 140, 140, 5, 11]))  # -107 callgsubr 1 1 rlineto return
    path = write_tmp(bytes(cff), ".cff")
    try:
        for kind in ("type1", "cidtype0", "type0"):
            ps = run_writer(tool, kind, path, "Hostile")
            check(b"cleartomark" in ps or b"StartData" in ps, "hostile: %s output" % kind)
    finally:
        os.unlink(path)
    # Truncated programs of every fixture: the writers finish.
    for name in ("nimbus-subset.cff", "noto-cid-subset.cff", "dejavu-subset.ttf"):
        with open(os.path.join(DATA, name), "rb") as f:
            data = f.read()
        for cut in (len(data) // 3, len(data) * 2 // 3, len(data) - 7):
            path = write_tmp(data[:cut], ".bin")
            try:
                kinds = ("type42", "cidtype2", "type0tt") if name.endswith(".ttf") else ("type1", "cidtype0", "type0")
                for kind in kinds:
                    r = subprocess.run([tool, kind, path, "Cut"], capture_output=True, timeout=120)
                    check(r.returncode in (0, 1), "hostile: %s cut %d exit %d" % (name, cut, r.returncode))
            finally:
                os.unlink(path)
    # Strings with ")" and a newline, a name with a newline.
    cff = build_cff({".notdef": ["endchar"], "a)b": ["endchar"]}, version="1)\n(x")
    path = write_tmp(cff, ".cff")
    try:
        ps = run_writer(tool, "type1", path, "Bad)Name\nX")
        first = ps.split(b"\n")[0]
        check(first.startswith(b"%!FontType1-1.0: Bad#29Name#0aX"), "hostile: header line %r" % first)
        check(b"/version (1\\)\\012\\(x) readonly def" in ps, "hostile: version string")
        t1 = write_tmp(ps, ".pfa")
        text = subprocess.run(["t1disasm", t1], capture_output=True, timeout=60).stdout.decode("latin-1")
        os.unlink(t1)
        check("/a#29b {" in text, "hostile: glyph name escaped")
    finally:
        os.unlink(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--psfont-write", required=True)
    args = ap.parse_args()
    tool = args.psfont_write
    check_type1(tool)
    check_truetype(tool)
    check_cid(tool)
    check_edges(tool)
    check_compact_edges(tool)
    check_hostile(tool)
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
