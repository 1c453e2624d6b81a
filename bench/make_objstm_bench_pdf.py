#!/usr/bin/python3
"""Makes the input of the object-stream opening benchmark (document_bench).

  objstm_manual.pdf  2,000 pages of text, each with a link and an outline
                     entry (reportlab), rewritten by qpdf with object
                     streams: the pages, their links and the outline are
                     spread over about 60 object streams.

Run with Debian's interpreter:
  /usr/bin/python3 bench/make_objstm_bench_pdf.py OUT.pdf
"""
import os
import subprocess
import sys

from reportlab.pdfgen import canvas

PAGES = 2000


def main():
    out = sys.argv[1]
    plain = out + ".plain.pdf"
    c = canvas.Canvas(plain, invariant=1)
    for p in range(PAGES):
        c.setFont("Helvetica", 11)
        for line in range(5):
            c.drawString(72, 720 - line * 14, "Page %d line %d of the manual." % (p + 1, line + 1))
        c.linkURL("http://example.com/%d" % p, (72, 700, 200, 720))
        c.bookmarkPage("p%d" % p)
        c.addOutlineEntry("Page %d" % p, "p%d" % p, level=0)
        c.showPage()
    c.save()
    subprocess.run(["qpdf", "--object-streams=generate", plain, out], check=True)
    os.unlink(plain)


if __name__ == "__main__":
    main()
