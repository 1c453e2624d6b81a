#!/usr/bin/python3
"""Makes the PDF fixtures of tests/fonts/FontTable_test.cpp and, for each, the
glyphs that MuPDF (python3-fitz, PyMuPDF) decodes from its pages.

The PDFs come from independent producers on this machine:
  std14.pdf        reportlab, the standard fonts without font files
                   (WinAnsi text, Symbol, character and word spacing,
                   horizontal scaling, a text rise). ZapfDingbats is left
                   out: its glyph names (a1, a2, ...) are in no name table
                   here, and the engine reads them as numbers, as MuPDF
                   does, but in another base.
  cjk-h.pdf        reportlab UnicodeCIDFont('HeiseiMin-W3'), UniJIS-UCS2-H
  cjk-v.pdf        the same with isVertical, UniJIS-UCS2-V (no font file)
  cairo-ttf.pdf    pycairo with 'DejaVu Sans': a TrueType subset (WinAnsi)
                   and a CID TrueType subset (Identity-H)
  cairo-cff.pdf    pycairo with 'Nimbus Sans': a Type 1C subset and a
                   CIDFontType0C subset (Identity-H)
  cairo-t1.pdf     pycairo with 'C059': an embedded Type 1 font
  *-nounicode.pdf  the cairo files with the ToUnicode maps of their simple
                   fonts removed (pikepdf), so that text comes from glyph
                   names
  chromium.pdf     headless Chromium printing a small HTML page: CID
                   TrueType subsets with Identity-H (DejaVu Sans, DejaVu
                   Serif Bold, Droid Sans Fallback for CJK)
  type3.pdf        pikepdf: a Type 3 font (FontMatrix 0.001, Differences,
                   Widths) whose glyph procedures' resources name the font
                   itself, shown with character spacing and a TJ array

cmap-symbolic.ttf (beside the PDFs) is tests/data/fonts/dejavu-subset.ttf
with its character maps replaced by a Macintosh Roman subtable that maps
"H" (0x48) and a Microsoft symbol subtable that maps U+F065 ("e" in the
private-use page), and without glyph names (post format 3): the choices of
a simple TrueType font's code-to-glyph table.

NAME.expected lists, page by page, every glyph in content order as
PyMuPDF's page.get_texttrace() reports it:
  page N HEIGHT
  g UNICODE X Y
  u UNICODE
UNICODE is hexadecimal ("-" for none); X and Y are the glyph origin in
MuPDF's page space (y down from the top). A "u" line is a further Unicode
value of the glyph before it (a code that maps to several characters).

Needs python3-reportlab, python3-cairo, python3-pikepdf, python3-fitz, the
fonts of fonts-dejavu-core and fonts-urw-base35.

Usage: /usr/bin/python3 tests/scripts/make_font_pdfs.py
"""

import os
import subprocess
import tempfile

import cairo
import fitz
import pikepdf
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4
from reportlab.lib.pagesizes import A5
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
from reportlab.pdfgen import canvas

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tests", "data", "fonts", "pdf")

LATIN = "\u00dcn\u00efc\u00f6d\u00e9 fa\u00e7ade \u20ac5 \u2013 \u201cq\u201d \u2020"


def std14(path):
    c = canvas.Canvas(path, pagesize=(420, 300), invariant=1, pageCompression=0)
    y = 280
    for font in ("Helvetica", "Times-Roman", "Times-BoldItalic", "Courier-Bold",
                 "Helvetica-Oblique"):
        c.setFont(font, 11)
        c.drawString(10, y, font + ": Hello, World! " + LATIN)
        y -= 16
    c.setFont("Symbol", 12)
    c.drawString(10, y, "\u03b1\u03b2\u03b3\u03b4 \u2200\u2203 \u2211")
    y -= 18
    t = c.beginText(10, y)
    t.setFont("Times-Roman", 10)
    t.setCharSpace(1.5)
    t.setWordSpace(4)
    t.setHorizScale(80)
    t.textLine("spaced and scaled words")
    t.setRise(3)
    t.textLine("raised text, " + LATIN)
    c.drawText(t)
    c.showPage()
    c.save()


def cjk(path, vertical):
    # reportlab names both writing modes of the font alike: one per file.
    pdfmetrics.registerFont(UnicodeCIDFont("HeiseiMin-W3", isVertical=vertical))
    c = canvas.Canvas(path, pagesize=(300, 300), invariant=1, pageCompression=0)
    c.setFont("HeiseiMin-W3", 14)
    if vertical:
        c.drawString(250, 280, "\u7e26\u66f8\u304d\u306e\u30c6\u30ad\u30b9\u30c8\u3002")
        c.drawString(220, 280, "\u300c\u304b\u306a\u300d\u3068ABC")
    else:
        c.drawString(10, 260, "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001ABC 123")
        c.drawString(10, 230, "\u304b\u306a\u3000\u30ab\u30ca\uff01\u6f22\u5b57")
    c.showPage()
    c.save()


def cairo_pdf(path, family, lines):
    s = cairo.PDFSurface(path, 300, 120)
    # A fixed date keeps the files the same from run to run.
    s.set_metadata(cairo.PDFMetadata.CREATE_DATE, "2024-01-01T00:00:00Z")
    cr = cairo.Context(s)
    cr.select_font_face(family)
    cr.set_font_size(14)
    y = 30
    for t in lines:
        cr.move_to(10, y)
        cr.show_text(t)
        y += 24
    s.finish()


def type3(path):
    pdf = pikepdf.new()
    glyph = pdf.make_stream(b"500 0 0 0 450 700 d1 0 0 450 700 re f")
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3,
        FontBBox=[0, 0, 450, 700], FontMatrix=[0.001, 0, 0, 0.001, 0, 0],
        CharProcs=pikepdf.Dictionary(A=glyph, B=glyph, space=glyph),
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                    Differences=[32, pikepdf.Name.space, 65, pikepdf.Name.A,
                                                 pikepdf.Name.B]),
        FirstChar=32, LastChar=66, Widths=[250] + [0] * 32 + [500, 600]))
    font.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(T3=font))
    content = b"BT /T3 20 Tf 10 50 Td (AB A) Tj 2 Tc 0 -30 Td [(BA) -500 ( B)] TJ ET"
    page = pikepdf.Page(pikepdf.Dictionary(
        Type=pikepdf.Name.Page, MediaBox=[0, 0, 200, 100],
        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T3=font)),
        Contents=pdf.make_stream(content)))
    pdf.pages.append(page)
    pdf.save(path, static_id=True, compress_streams=False)


CHROMIUM_PAGE = """<html><head><meta charset="utf-8"><style>
@page { size: 300px 200px; margin: 10px; }
body { font-family: 'DejaVu Sans'; font-size: 14px; }
.cjk { font-family: 'Droid Sans Fallback'; }
.serif { font-family: 'DejaVu Serif'; font-weight: bold; }
</style></head><body>
<p>Hello, World! \u00dcn\u00efc\u00f6d\u00e9 fa\u00e7ade \u20ac5 \u201cq\u201d</p>
<p class="serif">Bold serif: fi \ufb02 \u03a9\u03bc</p>
<p class="cjk">\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3001\u6f22\u5b57\u3002</p>
</body></html>
"""


def chromium(path):
    with tempfile.TemporaryDirectory() as tmp:
        page = os.path.join(tmp, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(CHROMIUM_PAGE)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--user-data-dir=" + tmp + "/profile",
                        "--no-pdf-header-footer", "--print-to-pdf=" + path, page],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def strip_simple_to_unicode(src, dst):
    pdf = pikepdf.open(src)
    for page in pdf.pages:
        for _, font in page.Resources.Font.items():
            if font.Subtype != "/Type0" and "/ToUnicode" in font:
                del font["/ToUnicode"]
    pdf.save(dst, static_id=True)


def symbolic_truetype(path):
    font = TTFont(os.path.join(ROOT, "tests", "data", "fonts", "dejavu-subset.ttf"),
                  recalcTimestamp=False)
    glyphs = {"H": font.getGlyphID("H"), "e": font.getGlyphID("e")}
    mac = cmap_format_0(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {0x48: "H"}
    ms = cmap_format_4(4)
    ms.platformID, ms.platEncID, ms.language = 3, 0, 0
    ms.cmap = {0xF065: "e"}
    table = newTable("cmap")
    table.tableVersion = 0
    table.tables = [mac, ms]
    font["cmap"] = table
    font["post"].formatType = 3.0
    font.save(path)
    return glyphs


def expected(path):
    doc = fitz.open(path)
    lines = []
    for number, page in enumerate(doc, 1):
        lines.append("page %d %g" % (number, page.rect.height))
        for span in page.get_texttrace():
            for uni, gid, origin, _bbox in span["chars"]:
                u = "%04X" % uni if uni > 0 else "-"
                if gid < 0 and lines[-1][0] in "gu":
                    lines.append("u %s" % u)
                else:
                    lines.append("g %s %.3f %.3f" % (u, origin[0], origin[1]))
    with open(path + ".expected", "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    made = []

    def out(name):
        made.append(os.path.join(OUT, name))
        return made[-1]

    std14(out("std14.pdf"))
    cjk(out("cjk-h.pdf"), False)
    cjk(out("cjk-v.pdf"), True)
    cairo_pdf(out("cairo-ttf.pdf"), "DejaVu Sans",
              ["Hello, World!", LATIN, "\ufb01fi \u03a9\u03bc \u0416"])
    cairo_pdf(out("cairo-cff.pdf"), "Nimbus Sans", ["Hello, World!", LATIN, "\ufb01fi"])
    cairo_pdf(out("cairo-t1.pdf"), "C059", ["Hello, World!", LATIN])
    type3(out("type3.pdf"))
    chromium(out("chromium.pdf"))
    for name in ("cairo-ttf", "cairo-cff", "cairo-t1"):
        strip_simple_to_unicode(os.path.join(OUT, name + ".pdf"), out(name + "-nounicode.pdf"))
    for path in made:
        expected(path)
    glyphs = symbolic_truetype(os.path.join(OUT, "cmap-symbolic.ttf"))
    print("cmap-symbolic.ttf glyphs:", glyphs)


if __name__ == "__main__":
    main()
