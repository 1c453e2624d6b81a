#!/usr/bin/python3
"""Writes the document of the conversion benchmark: a 1000-page report laid
out by reportlab's page layout engine, as a real document is: headings,
justified paragraphs in two fonts, a ruled table and a few links on every
page.

  /usr/bin/python3 bench/make_conversion_bench_pdf.py OUT.pdf [PAGES]
"""

import os
import random
import subprocess
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.platypus import PageBreak, Paragraph, SimpleDocTemplate, Table, TableStyle

WORDS = ("the converter turns every page into a slide whose text lines stay editable with their fonts "
         "sizes colours and links while tables and pictures keep their places on the page").split()


def main():
    args = [a for a in sys.argv[1:] if a != "--object-streams"]
    packed = len(args) < len(sys.argv) - 1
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
        story.append(PageBreak())
    plain = out + ".plain.pdf" if packed else out
    SimpleDocTemplate(plain, pagesize=letter, invariant=1).build(story)
    if packed:
        subprocess.run(["qpdf", "--object-streams=generate", "--deterministic-id", plain, out], check=True)
        os.unlink(plain)


if __name__ == "__main__":
    main()
