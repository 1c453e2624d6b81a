#!/usr/bin/python3
"""Prints what the built-in text tables must agree with, read straight from the
Debian packages (not from the generated sources), one fact per line:

  width FONT GLYPH WIDTH     every C line of the 14 AFM files in pdfbox2.jar
  enc TABLE CODE NAME        every named code of the reportlab encodings
  glyph NAME HEX             every single-valued entry of the Adobe Glyph List
  macglyph INDEX NAME        fontTools' standard Macintosh glyph order
  bidi FIRST LAST CLASS      DerivedBidiClass ranges of the BMP (L, R, AL, ...)
  fold CODE HEX              simple case foldings (C and S) of the BMP
"""
import importlib
import re
import zipfile

JAR = "/usr/share/java/pdfbox2.jar"
FONTS = ["Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
         "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Symbol", "Times-Bold",
         "Times-BoldItalic", "Times-Italic", "Times-Roman", "ZapfDingbats"]
out = []
with zipfile.ZipFile(JAR) as jar:
    for font in FONTS:
        text = jar.read("org/apache/pdfbox/resources/afm/%s.afm" % font).decode("latin-1")
        for m in re.finditer(r"^C\s+-?\d+\s*;\s*WX\s+(\d+)\s*;\s*N\s+(\S+)\s*;", text, re.M):
            out.append("width %s %s %s" % (font, m.group(2), m.group(1)))

for module, name, table in (("standard", "StandardEncoding", "standard"),
                            ("macroman", "MacRomanEncoding", "macRoman"),
                            ("winansi", "WinAnsiEncoding", "winAnsi"),
                            ("macexpert", "MacExpertEncoding", "macExpert"),
                            ("symbol", "SymbolEncoding", "symbol"),
                            ("zapfdingbats", "ZapfDingbatsEncoding", "zapfDingbats")):
    enc = getattr(importlib.import_module("reportlab.pdfbase._fontdata_enc_" + module), name)
    for code, glyph in enumerate(enc):
        if glyph:
            out.append("enc %s %d %s" % (table, code, glyph))

with open("/usr/share/aglfn/glyphlist.txt", encoding="utf-8") as f:
    for line in f:
        if line.startswith("#"):
            continue
        glyph, values = line.strip().split(";")
        if len(values.split()) == 1:
            out.append("glyph %s %s" % (glyph, values))

from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
for i, glyph in enumerate(standardGlyphOrder):
    out.append("macglyph %d %s" % (i, glyph))

with open("/usr/share/unicode/extracted/DerivedBidiClass.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        cps, cls = [x.strip() for x in line.split(";")]
        first, _, last = cps.partition("..")
        first = int(first, 16)
        last = int(last or cps, 16)
        if first <= 0xFFFF:
            out.append("bidi %d %d %s" % (first, min(last, 0xFFFF), cls))

with open("/usr/share/unicode/CaseFolding.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        code, status, target = [x.strip() for x in line.split(";")[:3]]
        if status in ("C", "S") and int(code, 16) <= 0xFFFF:
            out.append("fold %d %s" % (int(code, 16), target))

print("\n".join(out))
