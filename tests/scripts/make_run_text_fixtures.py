#!/usr/bin/python3
"""Makes the PDF fixtures of the slide-run tests (tests/app/SlideRunText_test.cpp):

  sizes-reportlab.pdf  reportlab: lines of Times-Roman at 9.96 points (TeX's
                       body size), Helvetica at 11.5 and Helvetica-Bold at
                       24.79, one size per line.
  sizes-chromium.pdf   an HTML page printed by headless Chromium with CSS
                       sizes of 9.96pt, 11.5pt, 24.79pt, 13.7px and 10.3pt
                       (Chromium rounds them to sizes such as 24.7875), a
                       link inside a paragraph and a small ruled table.
  numeric-names.pdf    three pages; a Type 3 font whose glyphs are named by
                       number ("01", "09", "65", "127", "159" ...) and that
                       has no ToUnicode, so its codes map to those numbers:
                       page 1 a Helvetica line, the line "AB<TAB>BA" and a
                       line of C0 control codes only; page 2 Helvetica only;
                       page 3 DEL and C1 codes around "CC".

Chromium writes a new file each time. Run with Debian's interpreter:
  /usr/bin/python3 tests/scripts/make_run_text_fixtures.py
(sizes-chromium.pdf needs the Debian packages chromium and fonts-dejavu-core.)
"""

import os
import subprocess
import tempfile

import pikepdf
from reportlab.pdfgen import canvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "app")

SIZES_HTML = """<!doctype html><html><head><meta charset="utf-8"><title>Sizes</title>
<style>body{font-family:'DejaVu Sans';margin:2cm}p{margin:4pt 0}
.a{font-size:9.96pt}.b{font-size:11.5pt}.c{font-size:24.79pt;font-weight:bold}
.d{font-size:13.7px;font-family:'DejaVu Serif'}
table{border-collapse:collapse;margin-top:6pt}td{border:1px solid #333;padding:3pt;font-size:10.3pt}</style>
</head><body>
<p class="c">Heading at twenty-four point seventy-nine</p>
<p class="a">Body text at nine point ninety-six, as TeX sets it.</p>
<p class="b">A paragraph at eleven and a half points with a <a href="https://example.org/">link</a> inside.</p>
<p class="d">Serif text at thirteen point seven pixels.</p>
<table><tr><td>North</td><td>1200</td></tr><tr><td>South</td><td>950</td></tr></table>
</body></html>
"""


def sizes_reportlab(path):
    c = canvas.Canvas(path, pagesize=(612, 792), pageCompression=0, invariant=1)
    y = 720
    for font, size, text in (
            ("Helvetica-Bold", 24.79, "A heading at 24.79 points"),
            ("Times-Roman", 9.96, "Body text at 9.96 points, as TeX sets its ten-point fonts."),
            ("Times-Roman", 9.96, "A second line of the same paragraph follows it."),
            ("Helvetica", 11.5, "Helvetica at eleven and a half points."),
            ("Times-Roman", 9.96, "Back to the body size once more."),
            ("Helvetica-Bold", 24.79, "Closing words")):
        c.setFont(font, size)
        c.drawString(72, y, text)
        y -= size * 1.6
    c.showPage()
    c.save()


def sizes_chromium(path):
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "page.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(SIZES_HTML)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + os.path.join(work, "profile"), "--no-pdf-header-footer",
                        "--print-to-pdf=" + os.path.abspath(path), page],
                       check=True, capture_output=True, timeout=300)


# Codes of the Type 3 font and their glyph names; a number as a glyph name
# is read as the character of that number.
NUMERIC_NAMES = ["01", "02", "09", "10", "13", "27", "31", "65", "66", "67", "127", "128", "159"]


def numeric_names(path):
    pdf = pikepdf.new()
    procs = pikepdf.Dictionary()
    for name in NUMERIC_NAMES:
        procs[pikepdf.Name("/" + name)] = pikepdf.Stream(pdf, b"750 0 0 0 700 700 d1 50 0 600 700 re f")
    differences = pikepdf.Array([1] + [pikepdf.Name("/" + n) for n in NUMERIC_NAMES])
    type3 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 750, 750],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=procs,
        Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=differences),
        FirstChar=1, LastChar=len(NUMERIC_NAMES), Widths=[750] * len(NUMERIC_NAMES),
        Resources=pikepdf.Dictionary()))
    helvetica = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))

    def code(name):
        return "%02x" % (NUMERIC_NAMES.index(name) + 1)

    def hexs(*names):
        return "<" + "".join(code(n) for n in names) + ">"

    pages = [
        "BT /F1 12 Tf 72 700 Td (Plain words first) Tj ET\n"
        "BT /T3 12 Tf 72 670 Td %s Tj ET\n"
        "BT /T3 12 Tf 72 640 Td %s Tj ET\n" % (hexs("65", "66", "09", "66", "65"),
                                                 hexs("01", "02", "10", "13", "27", "31")),
        "BT /F1 12 Tf 72 700 Td (Nothing is lost on this page) Tj ET\n",
        "BT /F1 12 Tf 72 700 Td (Third page) Tj ET\n"
        "BT /T3 12 Tf 72 670 Td %s Tj ET\n" % hexs("127", "128", "67", "67", "159"),
    ]
    for content in pages:
        page = pdf.add_blank_page(page_size=(612, 792))
        page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica, T3=type3))
        page.Contents = pdf.make_stream(content.encode("ascii"))
    pdf.save(path, static_id=True, compress_streams=False)


def main():
    os.makedirs(OUT, exist_ok=True)
    sizes_reportlab(os.path.join(OUT, "sizes-reportlab.pdf"))
    sizes_chromium(os.path.join(OUT, "sizes-chromium.pdf"))
    numeric_names(os.path.join(OUT, "numeric-names.pdf"))


if __name__ == "__main__":
    main()
