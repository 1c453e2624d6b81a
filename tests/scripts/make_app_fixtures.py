#!/usr/bin/python3
"""Makes the PDF fixtures of the conversion tests (tests/app/):

  three-pages.pdf   three Letter pages, one line of Helvetica text each
                    ("Page one", "Page two", "Page three"), a URI link on
                    the second.

Run with Debian's interpreter:  /usr/bin/python3 tests/scripts/make_app_fixtures.py
"""

import os

from reportlab.pdfgen import canvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "app")


def three_pages(path):
    c = canvas.Canvas(path, pagesize=(612, 792), pageCompression=0, invariant=1)
    for n, word in enumerate(("one", "two", "three"), 1):
        c.setFont("Helvetica", 18)
        c.drawString(72, 700, "Page " + word)
        if n == 2:
            c.linkURL("https://example.com/two", (72, 695, 200, 720), relative=0)
        c.showPage()
    c.save()


def main():
    os.makedirs(OUT, exist_ok=True)
    three_pages(os.path.join(OUT, "three-pages.pdf"))


if __name__ == "__main__":
    main()
