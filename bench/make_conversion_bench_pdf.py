#!/usr/bin/python3
"""Writes the document of the conversion benchmark: a 1000-page report laid
out by reportlab's page layout engine, as a real document is: headings,
justified paragraphs in two fonts, a ruled table and a few links on every
page. With --graphics every tenth page also shows a bar chart (vector
shapes) and a photo (one of three JPEG pictures, so the same bytes recur).

  /usr/bin/python3 bench/make_conversion_bench_pdf.py OUT.pdf [PAGES] [--object-streams] [--graphics]
"""

import io
import os
import random
import subprocess
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.platypus import Image, PageBreak, Paragraph, SimpleDocTemplate, Table, TableStyle

WORDS = ("the converter turns every page into a slide whose text lines stay editable with their fonts "
         "sizes colours and links while tables and pictures keep their places on the page").split()


PHOTOS = {}


def photo(seed):
    """A 320 x 200 JPEG with smooth colour and noise, as a photograph has."""
    if seed in PHOTOS:
        return io.BytesIO(PHOTOS[seed])
    from PIL import Image as PilImage
    rng = random.Random(seed)
    picture = PilImage.new("RGB", (320, 200))
    pixels = picture.load()
    for y in range(200):
        for x in range(320):
            pixels[x, y] = ((x * (seed + 1) + rng.randint(0, 30)) % 256, (y + seed * 40 + rng.randint(0, 30)) % 256,
                            (x + y + rng.randint(0, 30)) % 256)
    data = io.BytesIO()
    picture.save(data, "JPEG", quality=85)
    PHOTOS[seed] = data.getvalue()
    return io.BytesIO(PHOTOS[seed])


def chart(rng):
    """A bar chart of two series over six quarters, drawn as filled rectangles
    on ruled axes."""
    from reportlab.graphics.shapes import Drawing, Line, Rect, String
    drawing = Drawing(400, 160)
    drawing.add(Line(40, 20, 380, 20))
    drawing.add(Line(40, 20, 40, 140))
    for q in range(6):
        for s, colour in enumerate((colors.steelblue, colors.orange)):
            drawing.add(Rect(50 + q * 55 + s * 22, 20, 20, rng.randint(10, 120), fillColor=colour, strokeColor=None))
        drawing.add(String(60 + q * 55, 6, "Q%d" % (q + 1), fontSize=8))
    return drawing


def main():
    flags = ("--object-streams", "--graphics")
    args = [a for a in sys.argv[1:] if a not in flags]
    packed = "--object-streams" in sys.argv[1:]
    graphics = "--graphics" in sys.argv[1:]
    out = args[0]
    pages = int(args[1]) if len(args) > 1 else 1000
    rng = random.Random(7)
    styles = getSampleStyleSheet()
    story = []
    for page in range(1, pages + 1):
        story.append(Paragraph("Section %d: quarterly figures" % page, styles["Heading1"]))
        for k in range(4):
            words = [rng.choice(WORDS) for _ in range(60)]
            words[5] = '<a href="https://example.com/p%d/%d" color="blue">%s</a>' % (page, k, words[5])
            words[20] = "<b>%s</b>" % words[20]
            words[33] = "<i>%s</i>" % words[33]
            story.append(Paragraph(" ".join(words).capitalize() + ".", styles["BodyText"]))
        rows = [["Region", "Units", "Revenue", "Change"]]
        for r in range(5):
            rows.append(["Region %d" % (r + 1), str(rng.randint(100, 999)), str(rng.randint(1000, 99999)),
                         "%+.1f%%" % rng.uniform(-9, 9)])
        table = Table(rows)
        table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.5, colors.black),
                                   ("BACKGROUND", (0, 0), (-1, 0), colors.lightgrey)]))
        story.append(table)
        if graphics and page % 10 == 0:
            story.append(chart(rng))
            story.append(Image(photo(page // 10 % 3), width=240, height=150))
        story.append(PageBreak())
    plain = out + ".plain.pdf" if packed else out
    SimpleDocTemplate(plain, pagesize=letter, invariant=1).build(story)
    if packed:
        subprocess.run(["qpdf", "--object-streams=generate", "--deterministic-id", plain, out], check=True)
        os.unlink(plain)


if __name__ == "__main__":
    main()
