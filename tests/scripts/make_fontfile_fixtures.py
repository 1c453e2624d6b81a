#!/usr/bin/python3
"""Makes the font-program fixtures of tests/fonts/FoFi*_test.cpp and the
values fontTools reads from them.

Fonts come from Debian packages: fonts-dejavu-core, fonts-urw-base35,
fonts-noto-cjk, fonts-droid-fallback. Small subsets (fontTools' subsetter)
and the clear-text heads of Type 1 programs are committed under
tests/data/fonts/, each with a NAME.expected text file of what fontTools
(python3-fonttools) reads from it. installed.expected holds digests of the
full installed fonts; the tests use it when those fonts are present.
scripts/install-deps.sh installs all of these packages but fonts-noto-cjk
(a large download), which only regenerating the CJK fixtures needs.

Usage: /usr/bin/python3 tests/scripts/make_fontfile_fixtures.py
"""

import io
import os
import struct
import sys

from fontTools import subset, t1Lib
from fontTools.cffLib import CFFFontSet
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "fonts")

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
URW_T1 = "/usr/share/fonts/type1/urw-base35/"
URW_OTF = "/usr/share/fonts/opentype/urw-base35/"
NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"

# Full fonts whose digests installed.expected holds.
INSTALLED_TRUETYPE = [DEJAVU + n for n in ("DejaVuSans.ttf", "DejaVuSerif-Bold.ttf",
                                           "DejaVuSansMono-Oblique.ttf")] + [DROID]
INSTALLED_T1 = sorted(URW_T1 + n for n in os.listdir(URW_T1) if n.endswith(".t1")) \
    if os.path.isdir(URW_T1) else []
INSTALLED_CFF = (sorted(URW_OTF + n for n in os.listdir(URW_OTF) if n.endswith(".otf"))
                 if os.path.isdir(URW_OTF) else []) + [NOTO_CJK]

# The engine names glyphs 1 and 2 of the Macintosh order so.
MAC_NAMES = list(standardGlyphOrder)
MAC_NAMES[1] = "null"
MAC_NAMES[2] = "CR"

CFF_PRIVATE_KEYS = ["BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues", "BlueScale",
                    "BlueShift", "BlueFuzz", "StdHW", "StdVW", "StemSnapH", "StemSnapV",
                    "ForceBold", "LanguageGroup", "ExpansionFactor", "defaultWidthX",
                    "nominalWidthX"]
CFF_TOP_KEYS = ["FontMatrix", "FontBBox", "ItalicAngle", "UnderlinePosition",
                "UnderlineThickness", "isFixedPitch", "PaintType", "CharstringType",
                "UniqueID", "StrokeWidth"]


def fnv64(text):
    h = 0xcbf29ce484222325
    for b in text.encode("latin-1"):
        h ^= b
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def num(v):
    if isinstance(v, bool):
        return "1" if v else "0"
    if isinstance(v, (list, tuple)):
        return " ".join(num(x) for x in v)
    return repr(float(v))


# --------------------------------------------------------------- TrueType

def truetype_facts(font):
    """(glyph count, [(platform, encoding, format, {code: glyph})], {name: glyph})"""
    cmaps = []
    for t in font["cmap"].tables:
        mapping = {}
        if t.format in (0, 4, 6):
            for code, name in t.cmap.items():
                g = font.getGlyphID(name)
                if g != 0 and code <= 0xFFFF:
                    mapping[code] = g
        cmaps.append((t.platformID, t.platEncID, t.format, mapping))
    names = {}
    raw = font.reader["post"] if "post" in font.reader else None
    if raw is not None:
        fmt = struct.unpack(">I", raw[:4])[0]
        n_glyphs = font["maxp"].numGlyphs
        if fmt == 0x00010000:
            for i, name in enumerate(MAC_NAMES):
                names[name] = i
        elif fmt == 0x00020000:
            post = font["post"]
            n = min(struct.unpack(">H", raw[32:34])[0], n_glyphs)
            indices = struct.unpack(">%dH" % n, raw[34:34 + 2 * n])
            for g, j in enumerate(indices):
                names[MAC_NAMES[j] if j < 258 else post.extraNames[j - 258]] = g
    return font["maxp"].numGlyphs, cmaps, names


def write_truetype_expected(path, font):
    glyphs, cmaps, names = truetype_facts(font)
    lines = ["glyphs %d" % glyphs]
    for i, (p, e, f, mapping) in enumerate(cmaps):
        lines.append("cmap %d %d %d %d" % (i, p, e, f))
        for code in sorted(mapping):
            lines.append("map %d %d %d" % (i, code, mapping[code]))
    for name in sorted(names):
        lines.append("post %s %d" % (name, names[name]))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def cmap_digest(mapping):
    return fnv64("".join("%d %d\n" % (c, mapping[c]) for c in sorted(mapping)))


# -------------------------------------------------------------------- CFF

def cff_facts(cff_bytes):
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(cff_bytes), None)
    top = cff.topDictIndex[0]
    facts = {"name": cff.fontNames[0]}
    cid = hasattr(top, "ROS")
    charset = top.charset
    if cid:
        facts["charset"] = ["0" if n == ".notdef" else str(int(n[3:])) for n in charset]
    else:
        facts["charset"] = list(charset)
    if cid:
        facts["encoding"] = None
    else:
        enc = top.Encoding
        facts["encoding"] = enc if isinstance(enc, str) else [
            None if n == ".notdef" else n for n in enc]
    facts["top"] = {k: getattr(top, k) for k in CFF_TOP_KEYS if hasattr(top, k)}
    privs = [fd.Private for fd in top.FDArray] if cid and hasattr(top, "FDArray") else \
        ([top.Private] if hasattr(top, "Private") else [])
    facts["private"] = []
    for p in privs:
        facts["private"].append({k: getattr(p, k) for k in CFF_PRIVATE_KEYS
                                 if k in p.rawDict})
        facts["private"][-1]["Subrs"] = 1 if "Subrs" in p.rawDict else 0
    facts["fdselect"] = list(top.FDSelect) if cid and hasattr(top, "FDSelect") else None
    return facts


def encoding_lines(enc):
    """An encoding by name, or "encoding custom" and its code lines."""
    if isinstance(enc, str):
        return ["encoding %s" % enc]
    lines = ["encoding custom"]
    for code, n in enumerate(enc):
        if n is not None:
            lines.append("code %d %s" % (code, n))
    return lines


def write_cff_expected(path, facts):
    lines = ["name %s" % facts["name"], "glyphs %d" % len(facts["charset"]),
             "charset " + " ".join(facts["charset"])]
    if facts["encoding"] is None:
        lines.append("encoding none")
    else:
        lines += encoding_lines(facts["encoding"])
    for k, v in facts["top"].items():
        lines.append("top %s %s" % (k, num(v)))
    for i, p in enumerate(facts["private"]):
        for k, v in p.items():
            lines.append("private %d %s %s" % (i, k, num(v)))
    if facts["fdselect"] is not None:
        lines.append("fdselect " + " ".join(str(x) for x in facts["fdselect"]))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def cff_table(path, number=0):
    font = TTFont(path, fontNumber=number, lazy=True)
    return font.reader["CFF "]


def recompile_cff(cff_bytes, change):
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(cff_bytes), None)
    change(cff.topDictIndex[0])
    out = io.BytesIO()
    cff.compile(out, TTFont(recalcBBoxes=False))
    return out.getvalue()


# ----------------------------------------------------------------- Type 1

def type1_facts(path):
    font = t1Lib.T1Font(path)
    font.parse()
    enc = font.font["Encoding"]
    with open(path, "rb") as f:
        data = f.read()
    if b"/Encoding StandardEncoding def" in data:
        assert list(enc) == list(StandardEncoding)
        enc = "StandardEncoding"
    else:
        enc = [None if n == ".notdef" else n for n in enc]
    return font.font["FontName"], enc


def type1_lines(name, enc):
    return ["name %s" % name] + encoding_lines(enc)


# ------------------------------------------------------------------- main

def subset_font(src, text, dst, number=None, extra=()):
    args = [src, "--text=" + text, "--output-file=" + dst, "--glyph-names",
            "--notdef-outline", "--layout-features=", "--name-IDs=",
            "--drop-tables+=GPOS,GSUB,GDEF,kern,FFTM,BASE,VORG,vhea,vmtx,gasp,DSIG"]
    args += list(extra)
    if number is not None:
        args.append("--font-number=%d" % number)
    subset.main(args)


def main():
    os.makedirs(OUT, exist_ok=True)
    made = []

    # TrueType: a Latin subset with Unicode and Macintosh cmaps and post
    # format 2 names, a CJK subset, and a collection of both.
    dejavu = os.path.join(OUT, "dejavu-subset.ttf")
    subset_font(DEJAVU + "DejaVuSans.ttf", "Hello, Wörld! €ĀΩ fi", dejavu,
                extra=["--legacy-cmap", "--no-hinting"])
    droid = os.path.join(OUT, "droid-subset.ttf")
    subset_font(DROID, "日本語の文字、漢字。", droid, extra=["--no-hinting"])
    collection = os.path.join(OUT, "dejavu-droid.ttc")
    ttc = TTCollection()
    ttc.fonts = [TTFont(dejavu), TTFont(droid)]
    ttc.save(collection)
    for path in (dejavu, droid):
        write_truetype_expected(path + ".expected", TTFont(path))
        made.append(path)
    made.append(collection)

    # CFF: a Latin subset (standard encoding), the same with a custom
    # encoding, and a CID-keyed CJK subset with FD select formats 0 and 3.
    tmp = os.path.join(OUT, "tmp.otf")
    subset_font(URW_OTF + "NimbusSans-Regular.otf", "Hello, Wörld! fi€", tmp)
    latin = cff_table(tmp)
    subset_font(NOTO_CJK, "日本語の文字、漢字。ABC", tmp, number=0)
    cjk = cff_table(tmp)
    os.remove(tmp)

    def custom_encoding(top):
        enc = [".notdef"] * 256
        for code, name in enumerate(top.charset):
            if name != ".notdef":
                enc[0x41 + code % 20 if code < 20 else 200 + code] = name
        enc[0xA0] = "W"  # a glyph under two codes
        top.Encoding = enc

    def fdselect3(top):
        top.FDSelect.format = 3

    cffs = {
        "nimbus-subset.cff": latin,
        "nimbus-custom-encoding.cff": recompile_cff(latin, custom_encoding),
        "noto-cid-subset.cff": cjk,
        "noto-cid-fdselect3.cff": recompile_cff(cjk, fdselect3),
    }
    for name, data in cffs.items():
        path = os.path.join(OUT, name)
        with open(path, "wb") as f:
            f.write(data)
        write_cff_expected(path + ".expected", cff_facts(data))
        made.append(path)

    # Type 1: the clear-text heads of three programs (standard, symbol and
    # dingbat encodings) and the start of their encrypted parts.
    for name in ("NimbusSans-Regular", "StandardSymbolsPS", "D050000L"):
        src = URW_T1 + name + ".t1"
        with open(src, "rb") as f:
            data = f.read()
        cut = data.index(b"currentfile eexec") + len(b"currentfile eexec") + 1 + 256
        path = os.path.join(OUT, name + "-head.t1")
        with open(path, "wb") as f:
            f.write(data[:cut])
        with open(path + ".expected", "w") as f:
            f.write("\n".join(type1_lines(*type1_facts(src))) + "\n")
        made.append(path)

    # Digests of the full installed fonts.
    lines = []
    for path in INSTALLED_TRUETYPE:
        glyphs, cmaps, names = truetype_facts(TTFont(path))
        lines.append("truetype %s %d" % (path, glyphs))
        for i, (p, e, f, mapping) in enumerate(cmaps):
            lines.append("cmap %d %d %d %d %d %s" % (i, p, e, f, len(mapping), cmap_digest(mapping)))
        # A sample of the post names: every 29th name in byte order.
        for n in sorted(names)[::29]:
            lines.append("post %s %d" % (n, names[n]))
    for path in INSTALLED_CFF:
        facts = cff_facts(cff_table(path))
        lines.append("cff %s %s %d" % (path, facts["name"], len(facts["charset"])))
        lines.append("charset %s" % fnv64("\n".join(facts["charset"]) + "\n"))
        enc = facts["encoding"]
        lines.append("encoding %s" % ("none" if enc is None else enc if isinstance(enc, str) else
                                      fnv64("".join("%d %s\n" % (c, n) for c, n in enumerate(enc)
                                                    if n is not None))))
        for k, v in facts["top"].items():
            lines.append("top %s %s" % (k, num(v)))
        for i, p in enumerate(facts["private"]):
            for k, v in p.items():
                lines.append("private %d %s %s" % (i, k, num(v)))
        if facts["fdselect"] is not None:
            lines.append("fdselect %s" % fnv64(" ".join(str(x) for x in facts["fdselect"])))
    for path in INSTALLED_T1:
        name, enc = type1_facts(path)
        lines.append("type1 %s %s" % (path, name))
        lines.append("encoding %s" % (enc if isinstance(enc, str) else
                                      fnv64("".join("%d %s\n" % (c, n) for c, n in enumerate(enc)
                                                    if n is not None))))
    with open(os.path.join(OUT, "installed.expected"), "w") as f:
        f.write("\n".join(lines) + "\n")

    for path in made:
        print("%7d %s" % (os.path.getsize(path), os.path.relpath(path, ROOT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
