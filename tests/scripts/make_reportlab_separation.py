#!/usr/bin/python3
"""Writes tests/data/colorspace/reportlab_separation.txt.

Draws three spot colours with reportlab, reads the PDF back with pikepdf and
writes one line per spot: the spot name, the tint the page content selects,
the CMYK the spot should give at that tint (tint times the spot's CMYK, as
defined here) and the tint transform program reportlab wrote for it.

Run with Debian's Python: /usr/bin/python3 tests/scripts/make_reportlab_separation.py
"""
import os
import tempfile

import pikepdf
from reportlab.lib.colors import CMYKColorSep, PCMYKColorSep
from reportlab.pdfgen import canvas

SPOTS = {
    # name: (c, m, y, k) of the full tint, colour object to draw with
    "PantoneX": ((0.1, 0.7, 0.2, 0.05), CMYKColorSep(0.1, 0.7, 0.2, 0.05, spotName="PantoneX", density=0.6)),
    "SpotB": ((0.0, 1.0, 0.5, 0.1), PCMYKColorSep(0, 100, 50, 10, spotName="SpotB", density=50)),
    "FullCyan": ((1.0, 0.0, 0.0, 0.0), CMYKColorSep(1, 0, 0, 0, spotName="FullCyan", density=1)),
}

here = os.path.dirname(os.path.abspath(__file__))
out_path = os.path.join(here, "..", "data", "colorspace", "reportlab_separation.txt")

with tempfile.TemporaryDirectory() as tmp:
    pdf_path = os.path.join(tmp, "sep.pdf")
    c = canvas.Canvas(pdf_path, pageCompression=0)
    for i, (_, colour) in enumerate(SPOTS.values()):
        c.setFillColor(colour)
        c.rect(10 + 110 * i, 10, 100, 100, fill=1)
    c.save()

    pdf = pikepdf.open(pdf_path)
    page = pdf.pages[0]
    spaces = page.Resources.ColorSpace
    lines = []
    current = None
    for operands, op in pikepdf.parse_content_stream(page):
        op = str(op)
        if op == "cs":
            current = spaces[str(operands[0])]
        elif op == "scn" and current is not None:
            assert str(current[0]) == "/Separation" and str(current[2]) == "/DeviceCMYK"
            spot = str(current[1])[1:]
            tint = float(operands[0])
            program = current[3].read_bytes().decode("ascii")
            cmyk = [tint * v for v in SPOTS[spot][0]]
            lines.append("%s %.6g %s %s" % (spot, tint, " ".join("%.6g" % v for v in cmyk), program))

with open(out_path, "w") as f:
    f.write("# spot tint c m y k program; made by tests/scripts/make_reportlab_separation.py (reportlab %s)\n"
            % __import__("reportlab").Version)
    f.write("\n".join(lines) + "\n")
