#!/usr/bin/python3
"""Makes samples/sample.pdf, the document that scripts/convert.sh converts
when it is given no file: two pages with text in two fonts and colours, a
link, and a table drawn with rules.

Run with Debian's interpreter:  /usr/bin/python3 samples/make_sample.py
"""

import os

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas
from reportlab.platypus import Table, TableStyle

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
NAVY = colors.HexColor("#1F3A93")
RED = colors.HexColor("#B22222")


def first_page(c, width, height):
    c.setFillColor(NAVY)
    c.setFont("Helvetica-Bold", 24)
    c.drawString(72, height - 96, "Quarterly report")
    c.setFillColor(colors.black)
    c.setFont("Times-Roman", 13)
    lines = [
        "This sample shows what the converter keeps of a page:",
        "each line of text becomes a text box with its font, size and colour.",
    ]
    y = height - 140
    for line in lines:
        c.drawString(72, y, line)
        y -= 18
    c.setFillColor(RED)
    c.setFont("Helvetica-Oblique", 13)
    c.drawString(72, y - 10, "Sales grew in every region.")
    c.setFillColor(NAVY)
    c.setFont("Times-Roman", 13)
    link_y = y - 46
    text = "Details: https://example.com/report"
    c.drawString(72, link_y, text)
    text_width = c.stringWidth(text, "Times-Roman", 13)
    c.linkURL("https://example.com/report", (72, link_y - 3, 72 + text_width, link_y + 12), relative=0)


def second_page(c, width, height):
    c.setFillColor(NAVY)
    c.setFont("Helvetica-Bold", 20)
    c.drawString(72, height - 96, "Sales by region")
    data = [["Region", "Q1", "Q2", "Q3"],
            ["North", "120", "135", "150"],
            ["South", "98", "110", "131"],
            ["West", "143", "139", "160"]]
    table = Table(data, colWidths=[120, 70, 70, 70], rowHeights=22)
    table.setStyle(TableStyle([
        ("GRID", (0, 0), (-1, -1), 0.8, colors.black),
        ("FONT", (0, 0), (-1, 0), "Helvetica-Bold", 12),
        ("FONT", (0, 1), (-1, -1), "Times-Roman", 12),
        ("TEXTCOLOR", (1, 1), (-1, -1), RED),
        ("ALIGN", (1, 0), (-1, -1), "RIGHT"),
    ]))
    w, h = table.wrapOn(c, width, height)
    table.drawOn(c, 72, height - 140 - h)


def main():
    width, height = A4
    c = canvas.Canvas(OUT, pagesize=A4, pageCompression=0, invariant=1)
    c.setTitle("lumo2pptx sample")
    first_page(c, width, height)
    c.showPage()
    second_page(c, width, height)
    c.showPage()
    c.save()


if __name__ == "__main__":
    main()
