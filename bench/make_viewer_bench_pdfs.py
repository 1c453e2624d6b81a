#!/usr/bin/python3
"""Documents of the viewer benchmark, written into the folder given: the
viewer tests' pages (tests/scripts/make_viewer_fixtures.py) and a
1000-page reportlab document of plain text lines (long.pdf).

    make_viewer_bench_pdfs.py DIR"""
import os
import subprocess
import sys

from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "scripts", "make_viewer_fixtures.py"),
                    folder], check=True)
    c = canvas.Canvas(os.path.join(folder, "long.pdf"), pagesize=(612, 792), invariant=1)
    for n in range(1000):
        c.setFont("Helvetica", 11)
        for i in range(40):
            c.drawString(72, 740 - 16 * i, "Page %d line %d: words that the search reads and passes by." % (n, i))
        c.showPage()
    c.save()


if __name__ == "__main__":
    main(sys.argv[1])
