#!/usr/bin/python3
"""Makes tests/data/textdev/reportlab-search.pdf: one page of reportlab
text in two blocks, with words repeated in capitals and lower case for the
text-search tests."""
import os
import sys

from reportlab.pdfgen import canvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "textdev", "reportlab-search.pdf")


def main(path=OUT):
    c = canvas.Canvas(path, pagesize=(612, 792), invariant=1)
    c.setFont("Helvetica", 12)
    y = 720
    for line in ["The first line of the page holds the text.", "THE second LINE repeats the words of",
                 "the page: text, Text and TEXT."]:
        c.drawString(72, y, line)
        y -= 16
    c.setFont("Times-Roman", 10)
    y = 500
    for line in ["A second block of text further down the page.", "Item one of the list",
                 "Item two of the list"]:
        c.drawString(90, y, line)
        y -= 13
    c.showPage()
    c.save()


if __name__ == "__main__":
    main(*sys.argv[1:])
