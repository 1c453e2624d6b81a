#!/usr/bin/python3
"""Writes the engine's built-in text tables (engine/fonts/*Data.cpp) from
Debian packages, each generated file carrying the notice of its source.

Sources:
  libpdfbox2-java     /usr/share/java/pdfbox2.jar  the Core 14 AFM files
  python3-reportlab   reportlab.pdfbase._fontdata_enc_*  the named encodings
  python3-fonttools   fontTools.encodings.MacRoman, fontTools.ttLib.standardGlyphOrder,
                      fontTools.cffLib (to check the hand-listed ExpertEncoding)
  aglfn               /usr/share/aglfn/glyphlist.txt, zapfdingbats.txt
  unicode-data        /usr/share/unicode/extracted/DerivedBidiClass.txt,
                      /usr/share/unicode/CaseFolding.txt

Usage:
  /usr/bin/python3 scripts/gen/make_text_tables.py           rewrite the files
  /usr/bin/python3 scripts/gen/make_text_tables.py --check   exit 1 when a
                                                             committed file differs
  --out DIR writes into (or compares with) DIR instead of engine/fonts.
"""

import argparse
import html
import importlib
import os
import re
import string
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PDFBOX_JAR = "/usr/share/java/pdfbox2.jar"
AFM_DIR = "org/apache/pdfbox/resources/afm/"
AGL_FILE = "/usr/share/aglfn/glyphlist.txt"
ZAPF_FILE = "/usr/share/aglfn/zapfdingbats.txt"
AGL_COPYRIGHT = "/usr/share/doc/aglfn/copyright"
BIDI_FILE = "/usr/share/unicode/extracted/DerivedBidiClass.txt"
FOLDING_FILE = "/usr/share/unicode/CaseFolding.txt"
UNICODE_COPYRIGHT = "/usr/share/doc/unicode-data/copyright"
REPORTLAB_COPYRIGHT = "/usr/share/doc/python3-reportlab/copyright"
FONTTOOLS_COPYRIGHT = "/usr/share/doc/python3-fonttools/copyright"

# The standard fonts in the order the standard-font lookup walks them.
STANDARD_FONTS = [
    "Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Symbol",
    "Times-Bold", "Times-BoldItalic", "Times-Italic", "Times-Roman",
    "ZapfDingbats",
]

# Width records that documents expect beyond the AFM files: Helvetica-Bold has
# always carried this one in the engine's tables, and fonts that name it get
# the dagger-like width instead of falling back to the missing width.
EXTRA_WIDTHS = {"Helvetica-Bold": [("dbldaggerumlaut", 556)]}

# Glyph names that the Adobe Glyph List once gave two values: the engine keeps
# one. The list itself now gives exactly these values; the check below makes
# sure a newer list does not silently change them.
EXPECTED_SINGLE_VALUES = {
    "Delta": 0x2206, "Omega": 0x2126, "mu": 0x00B5, "hyphen": 0x002D,
    "space": 0x0020, "periodcentered": 0x00B7, "fraction": 0x2044,
    "macron": 0x00AF, "Scedilla": 0x015E, "scedilla": 0x015F,
    "Tcommaaccent": 0x0162, "tcommaaccent": 0x0163,
}

# Names of glyphs 1 and 2 in the engine's Macintosh glyph order.
MAC_GLYPH_RENAMES = {1: "null", 2: "CR"}

# The PostScript ExpertEncoding, transcribed from Appendix B ("Expert
# Encoding") of the Compact Font Format Specification (Adobe Technical Note
# #5176) as runs of (first code, first SID, count): code + k has the standard
# string of SID first SID + k. No Debian package carries it as data. The
# generator checks that the SIDs in code order are those of the predefined
# Expert charset of fontTools.cffLib (cffIExpertStrings), which lists the
# same 165 glyphs in that order; the codes were checked once against the
# CFFExpertEncoding table of Apache FontBox (libfontbox2-java).
EXPERT_ENCODING_RUNS = [
    (32, 1, 1), (33, 229, 2), (36, 231, 8), (44, 13, 3), (47, 99, 1), (48, 239, 10),
    (58, 27, 2), (60, 249, 4), (65, 253, 5), (73, 258, 1), (76, 259, 4), (82, 263, 3),
    (86, 266, 1), (87, 109, 2), (89, 267, 3), (93, 270, 1), (94, 271, 3), (97, 274, 30),
    (161, 304, 3), (166, 307, 5), (172, 312, 1), (175, 313, 1), (178, 314, 2),
    (182, 316, 3), (188, 158, 1), (189, 155, 1), (190, 163, 1), (191, 319, 7),
    (200, 326, 1), (201, 150, 1), (202, 164, 1), (203, 169, 1), (204, 327, 52),
]


# ---------------------------------------------------------------- notices

def comment_block(text):
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.rstrip()
        lines.append("//" + (" " + line if line else ""))
    return "\n".join(lines)


def copyright_paragraph(path, start_marker, end_marker):
    """The lines of a Debian copyright file from start_marker up to (not
    including) the first line that starts with end_marker."""
    out = []
    on = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not on and line.startswith(start_marker):
                on = True
            elif on and end_marker is not None and line.startswith(end_marker):
                break
            if on:
                out.append(line.rstrip("\n"))
    if not out:
        sys.exit("make_text_tables: no notice found in %s" % path)
    return "\n".join(out)


def afm_notice(afm_texts):
    with zipfile.ZipFile(PDFBOX_JAR) as jar:
        readme = jar.read(AFM_DIR + "MustRead.html").decode("latin-1")
    paragraph = re.search(r'<td width="300">(.*?)<font', readme, re.S).group(1)
    paragraph = html.unescape(" ".join(paragraph.split()))
    copyrights = sorted({m.group(1).strip() for t in afm_texts.values()
                         for m in re.finditer(r"^Notice (.*)$", t, re.M)})
    words = paragraph.split(" ")
    wrapped, line = [], ""
    for w in words:
        if len(line) + len(w) + 1 > 76:
            wrapped.append(line)
            line = w
        else:
            line = (line + " " + w).strip()
    wrapped.append(line)
    return ("Widths, bounding boxes, ascent and descent taken from the Adobe Core 14\n"
            "AFM files (Debian package libpdfbox2-java, %s).\n"
            "Modification: only these values were extracted; nothing else of the files\n"
            "is used.\n\n%s\n\nThe files' MustRead.html:\n%s"
            % (PDFBOX_JAR, "\n".join(copyrights), "\n".join(wrapped)))


def agl_notice():
    header = []
    with open(AGL_FILE, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#"):
                break
            header.append(line.rstrip("\n")[1:].lstrip(" ") if line.startswith("# ")
                          else line.rstrip("\n")[1:])
    return ("Glyph names and Unicode values taken from the Adobe Glyph List (Debian\n"
            "package aglfn, %s and %s).\n\n%s"
            % (AGL_FILE, ZAPF_FILE, "\n".join(header).strip("\n")))


def reportlab_notice():
    return ("Encodings taken from ReportLab (Debian package python3-reportlab,\n"
            "reportlab.pdfbase._fontdata_enc_*).\n\n"
            + copyright_paragraph(REPORTLAB_COPYRIGHT, "#####", "----"))


def fonttools_notice():
    # The Expat text is the indented paragraph after the last "License: Expat"
    # line of the copyright file.
    with open(FONTTOOLS_COPYRIGHT, encoding="utf-8") as f:
        lines = f.read().split("\n")
    starts = [i for i, l in enumerate(lines) if l.strip() == "License:   Expat"
              or l.strip() == "License: Expat"]
    i = starts[-1] + 1
    body = []
    while i < len(lines) and lines[i].startswith(" "):
        body.append("" if lines[i].strip() == "." else lines[i][1:])
        i += 1
    return ("Mac OS Roman glyph names and the Macintosh glyph order taken from fontTools\n"
            "(Debian package python3-fonttools: fontTools.encodings.MacRoman,\n"
            "fontTools.ttLib.standardGlyphOrder).\n"
            "Copyright 1996- Just van Rossum <just@letterror.com> and contributors.\n\n"
            + "\n".join(body))


def unicode_notice(files):
    heads = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            heads.extend(l.rstrip("\n")[2:] for l in f.readlines()[:5])
    body = copyright_paragraph(UNICODE_COPYRIGHT, "\t    COPYRIGHT AND PERMISSION NOTICE",
                               "Unicode and the Unicode logo")
    return ("Derived from the Unicode Character Database (Debian package unicode-data).\n"
            "Modification: the data were reduced to the tables below.\n\n%s\n\n%s"
            % ("\n".join(heads), "\n".join(l.strip() for l in body.split("\n"))))


def file_header(what, notices):
    parts = ["// %s" % what,
             "// Generated by scripts/gen/make_text_tables.py; do not edit by hand.",
             "//"]
    for n in notices:
        parts.append(comment_block(n))
        parts.append("//")
    return "\n".join(parts[:-1]) + "\n"


# ---------------------------------------------------------------- sources

def read_afms():
    texts = {}
    with zipfile.ZipFile(PDFBOX_JAR) as jar:
        for name in STANDARD_FONTS:
            texts[name] = jar.read(AFM_DIR + name + ".afm").decode("latin-1")
    return texts


def parse_afm(text):
    widths = []
    encoding = {}
    header = {}
    for line in text.splitlines():
        m = re.match(r"C\s+(-?\d+)\s*;\s*WX\s+(\d+)\s*;\s*N\s+(\S+)\s*;", line)
        if m:
            code, width, name = int(m.group(1)), int(m.group(2)), m.group(3)
            widths.append((name, width))
            if code >= 0:
                encoding[code] = name
            continue
        m = re.match(r"(FontBBox|Ascender|Descender)\s+(.*)$", line)
        if m:
            header[m.group(1)] = [int(v) for v in m.group(2).split()]
    bbox = header["FontBBox"]
    ascent = header["Ascender"][0] if "Ascender" in header else bbox[3]
    descent = header["Descender"][0] if "Descender" in header else bbox[1]
    return widths, encoding, bbox, ascent, descent


def reportlab_encoding(module, name):
    mod = importlib.import_module("reportlab.pdfbase._fontdata_enc_" + module)
    table = list(getattr(mod, name))
    assert len(table) == 256
    return table


def read_agl():
    """(name, value) pairs of the single-valued entries, in file order."""
    pairs = []
    with open(AGL_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, values = line.strip().split(";")
            values = values.split()
            if len(values) == 1:
                pairs.append((name, int(values[0], 16)))
    return pairs


def read_zapf_names():
    out = {}
    with open(ZAPF_FILE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, value = line.strip().split(";")
            out[name] = int(value, 16)
    return out


def parse_ucd_ranges(path):
    """Yields (first, last, value) of the data lines of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            cps = fields[0].split("..")
            first = int(cps[0], 16)
            last = int(cps[-1], 16)
            yield first, last, fields[1:]


def read_bidi_classes():
    """The class letter (L, R or N) of each BMP code point."""
    cls = ["L"] * 0x10000
    # Defaults for code points the file does not list, in file order.
    with open(BIDI_FILE, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*@missing:\s*([0-9A-F]+)\.\.([0-9A-F]+);\s*(\S+)", line)
            if m:
                first, last = int(m.group(1), 16), int(m.group(2), 16)
                letter = bidi_letter(m.group(3))
                for cp in range(first, min(last, 0xFFFF) + 1):
                    cls[cp] = letter
    for first, last, fields in parse_ucd_ranges(BIDI_FILE):
        letter = bidi_letter(fields[0])
        for cp in range(first, min(last, 0xFFFF) + 1):
            cls[cp] = letter
    return cls


def bidi_letter(name):
    if name in ("L", "Left_To_Right"):
        return "L"
    if name in ("R", "AL", "Right_To_Left", "Arabic_Letter"):
        return "R"
    return "N"


def read_simple_folding():
    fold = {}
    for first, last, fields in parse_ucd_ranges(FOLDING_FILE):
        status, target = fields[0], fields[1]
        if status not in ("C", "S") or first > 0xFFFF:
            continue
        value = int(target, 16)
        assert value <= 0xFFFF, "a BMP code point folds outside the BMP"
        fold[first] = value
    return fold


# ---------------------------------------------------------------- writers

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def name_array(cname, names, per_line=6):
    lines = ["const char* const %s[256] = {" % cname]
    for i in range(0, 256, per_line):
        row = ", ".join("nullptr" if n is None else c_string(n) for n in names[i:i + per_line])
        lines.append("    %s,  // %d" % (row, i))
    lines.append("};")
    return "\n".join(lines)


def gen_standard_fonts(afms):
    out = [file_header("Metrics and widths of the 14 standard fonts.", [afm_notice(afms)]),
           '#include "fonts/BuiltinFonts.h"', "",
           '#include "fonts/EncodingTables.h"', ""]
    records = []
    sizes = {}
    for name in STANDARD_FONTS:
        widths, _, bbox, ascent, descent = parse_afm(afms[name])
        names = {n for n, _ in widths}
        assert len(names) == len(widths), "duplicate glyph in " + name
        for n, w in EXTRA_WIDTHS.get(name, []):
            assert n not in names
            widths.append((n, w))
        ident = re.sub(r"[^A-Za-z]", "", name)
        ident = ident[0].lower() + ident[1:] + "Widths"
        out.append("static const BuiltinFontWidth %s[] = {" % ident)
        for i in range(0, len(widths), 4):
            out.append("    " + " ".join("{%s, %d}," % (c_string(n), w)
                                         for n, w in widths[i:i + 4]))
        out.append("};")
        out.append("")
        encoding = {"Symbol": "symbolEncodingNames",
                    "ZapfDingbats": "zapfDingbatsEncodingNames"}.get(name, "standardEncodingNames")
        records.append('    {"%s", %s, %d, %d, {%d, %d, %d, %d}, %s, %d},'
                       % (name, encoding, ascent, descent, bbox[0], bbox[1], bbox[2], bbox[3],
                          ident, len(widths)))
        sizes[name] = len(widths)
    out.append("const BuiltinFontMetrics builtinFontMetrics[kBuiltinFontCount] = {")
    out.extend(records)
    out.append("};")
    return "\n".join(out) + "\n", sizes


def gen_encodings(afms):
    standard = reportlab_encoding("standard", "StandardEncoding")
    mac_roman = reportlab_encoding("macroman", "MacRomanEncoding")
    win_ansi = reportlab_encoding("winansi", "WinAnsiEncoding")
    mac_expert = reportlab_encoding("macexpert", "MacExpertEncoding")
    symbol = reportlab_encoding("symbol", "SymbolEncoding")
    zapf = reportlab_encoding("zapfdingbats", "ZapfDingbatsEncoding")

    # The Mac OS Roman glyphs that the PDF MacRomanEncoding leaves out
    # (mathematical signs, "apple") stand at their Mac OS Roman codes.
    from fontTools.encodings.MacRoman import MacRoman
    for code in range(128, 256):
        if mac_roman[code] is None:
            mac_roman[code] = MacRoman[code]

    # The built-in encodings of Symbol and ZapfDingbats must be those of
    # their AFM files.
    for name, table in (("Symbol", symbol), ("ZapfDingbats", zapf)):
        _, afm_encoding, _, _, _ = parse_afm(afms[name])
        for code in range(256):
            assert table[code] == afm_encoding.get(code), (name, code)

    from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
    mac_glyphs = list(standardGlyphOrder)
    assert len(mac_glyphs) == 258
    for index, new in MAC_GLYPH_RENAMES.items():
        mac_glyphs[index] = new

    out = [file_header("Named base encodings and the Macintosh glyph order.",
                       [reportlab_notice(), fonttools_notice()]),
           '#include "fonts/EncodingTables.h"', ""]
    counts = {}
    for cname, table in (("standardEncodingNames", standard),
                         ("macRomanEncodingNames", mac_roman),
                         ("winAnsiEncodingNames", win_ansi),
                         ("macExpertEncodingNames", mac_expert),
                         ("expertEncodingNames", expert_encoding()),
                         ("symbolEncodingNames", symbol),
                         ("zapfDingbatsEncodingNames", zapf)):
        out.append(name_array(cname, table))
        out.append("")
        counts[cname] = sum(1 for n in table if n)
    out.append("const char* const macGlyphNames[kMacGlyphCount] = {")
    for i in range(0, 258, 6):
        out.append("    " + " ".join(c_string(n) + "," for n in mac_glyphs[i:i + 6]))
    out.append("};")
    return "\n".join(out) + "\n", counts


def expert_encoding():
    from fontTools.cffLib import cffIExpertStrings, cffStandardStrings
    table = [None] * 256
    sids = []
    for first_code, first_sid, count in EXPERT_ENCODING_RUNS:
        for k in range(count):
            assert table[first_code + k] is None, first_code + k
            table[first_code + k] = cffStandardStrings[first_sid + k]
            sids.append(first_sid + k)
    assert len(sids) == 165
    assert [cffStandardStrings[s] for s in sids] == list(cffIExpertStrings[1:]), \
        "ExpertEncoding and the Expert charset disagree"
    return table


def gen_glyph_names():
    pairs = read_agl()
    seen = {}
    for name, value in pairs:
        assert name not in seen, "glyph name listed twice: " + name
        seen[name] = value
    for name, value in EXPECTED_SINGLE_VALUES.items():
        assert seen.get(name) == value, name
    # One-character names that stand for themselves: the digits and the ASCII
    # punctuation characters except "[".
    for ch in string.digits + string.punctuation:
        if ch == "[":
            continue
        assert ch not in seen
        pairs.append((ch, ord(ch)))
    out = [file_header("Glyph names and their Unicode values.", [agl_notice()]),
           '#include "fonts/EncodingTables.h"', "",
           "const GlyphNameUnicode glyphNameUnicodeTable[] = {"]
    for i in range(0, len(pairs), 4):
        out.append("    " + " ".join("{0x%04X, %s}," % (v, c_string(n))
                                     for n, v in pairs[i:i + 4]))
    out.append("};")
    out.append("")
    out.append("const int glyphNameUnicodeCount = %d;" % len(pairs))
    return "\n".join(out) + "\n", len(pairs)


def output_ranges(pairs):
    """Merges (unicode, code) pairs into ranges of consecutive values."""
    ranges = []
    for u, c in sorted(set(pairs)):
        if ranges and ranges[-1][1] + 1 == u and ranges[-1][2] + (u - ranges[-1][0]) == c:
            ranges[-1][1] = u
        elif ranges and ranges[-1][1] >= u:
            raise AssertionError("two codes for U+%04X" % u)
        else:
            ranges.append([u, u, c])
    return ranges


def gen_output_ranges():
    agl = dict(read_agl())
    zapf_names = read_zapf_names()
    symbol = reportlab_encoding("symbol", "SymbolEncoding")
    zapf = reportlab_encoding("zapfdingbats", "ZapfDingbatsEncoding")

    def pairs_of(table, extra):
        pairs = []
        for code, name in enumerate(table):
            if name is None:
                continue
            value = agl.get(name, extra.get(name))
            assert value is not None, "no Unicode value for " + name
            pairs.append((value, code))
        return pairs

    out = [file_header("Output ranges of the Symbol and ZapfDingbats text encodings.",
                       [reportlab_notice(), agl_notice()]),
           '#include "fonts/UnicodeOutputMap.h"', ""]
    counts = {}
    for cname, table, extra in (("symbolOutputRanges", symbol, {}),
                                ("zapfDingbatsOutputRanges", zapf, zapf_names)):
        ranges = output_ranges(pairs_of(table, extra))
        out.append("const UnicodeOutputRange %s[] = {" % cname)
        for i in range(0, len(ranges), 4):
            out.append("    " + " ".join("{0x%04X, 0x%04X, 0x%02X, 1}," % tuple(r)
                                         for r in ranges[i:i + 4]))
        out.append("};")
        out.append("const int %sCount = %d;" % (cname[:-len("Ranges")] + "Range", len(ranges)))
        out.append("")
        counts[cname] = len(ranges)
    return "\n".join(out).rstrip("\n") + "\n", counts


def gen_unicode_properties():
    classes = read_bidi_classes()
    fold = read_simple_folding()
    out = [file_header("Direction classes and simple case folding of the Basic Multilingual Plane.",
                       [unicode_notice([BIDI_FILE, FOLDING_FILE])]),
           '#include "fonts/UnicodeTables.h"', "",
           "#include <cstdint>", ""]
    stats = {"L": 0, "R": 0, "N": 0, "X": 0}
    entries = []
    for page in range(256):
        block = "".join(classes[page * 256:(page + 1) * 256])
        if block == block[0] * 256:
            entries.append("    {'%s', nullptr}," % block[0])
            stats[block[0]] += 1
        else:
            stats["X"] += 1
            out.append("static const char typePage%02X[] =" % page)
            for i in range(0, 256, 64):
                out.append('    "%s"%s' % (block[i:i + 64], ";" if i == 192 else ""))
            entries.append("    {'X', typePage%02X}," % page)
    out.append("")
    out.append("const UnicodeTypePage unicodeTypePages[256] = {")
    out.extend(entries)
    out.append("};")
    out.append("")

    fold_pages = sorted({cp >> 8 for cp in fold})
    for page in fold_pages:
        out.append("static const uint32_t lowerPage%02X[256] = {" % page)
        values = [fold.get(page * 256 + i, page * 256 + i) for i in range(256)]
        for i in range(0, 256, 8):
            out.append("    " + " ".join("0x%04X," % v for v in values[i:i + 8]))
        out.append("};")
        out.append("")
    out.append("const uint32_t* const unicodeLowerCasePages[256] = {")
    row = []
    for page in range(256):
        row.append("lowerPage%02X" % page if page in fold_pages else "nullptr")
    for i in range(0, 256, 8):
        out.append("    " + " ".join(r + "," for r in row[i:i + 8]))
    out.append("};")
    stats["fold pages"] = len(fold_pages)
    stats["foldings"] = len(fold)
    return "\n".join(out) + "\n", stats


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files on disk instead of writing them")
    parser.add_argument("--out", default=os.path.join(ROOT, "engine", "fonts"))
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()

    afms = read_afms()
    files = {}
    report = []
    files["StandardFontData.cpp"], sizes = gen_standard_fonts(afms)
    report.append("standard-font widths: %s" % sizes)
    files["EncodingData.cpp"], counts = gen_encodings(afms)
    report.append("encoding names: %s" % counts)
    files["GlyphNameData.cpp"], n = gen_glyph_names()
    report.append("glyph-name pairs: %d" % n)
    files["UnicodeOutputData.cpp"], counts = gen_output_ranges()
    report.append("output ranges: %s" % counts)
    files["UnicodeTypeData.cpp"], stats = gen_unicode_properties()
    report.append("Unicode blocks: %s" % stats)

    stale = []
    for name, text in sorted(files.items()):
        path = os.path.join(args.out, name)
        data = text.encode("utf-8")
        if args.check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if not args.quiet:
        print("\n".join(report))
    if stale:
        print("make_text_tables: out of date: %s" % ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
