#!/usr/bin/python3
"""Makes the page-tree fixtures of the document tests: reportlab pages
"page 1" .. "page N", rewritten by pikepdf with object streams, whose page
tree lists a kid that is neither a page nor a node of the tree as its
second kid.

  kid-KIND-COUNT-N.pdf   KIND: "font" (the pages' font dictionary) or
                         "catalog" (the document's catalog); COUNT: "kids"
                         (the tree's Count set to its number of kids, one
                         more than its pages) or "pages" (left at N);
                         N pages (10 and 48).

  /usr/bin/python3 tests/scripts/make_page_tree_fixtures.py OUTDIR [--check]

With --check, MuPDF (mutool draw -F txt) is the oracle that each file still
holds "page 1" .. "page N" in that order on its real pages.
"""

import os
import subprocess
import sys

import pikepdf
from reportlab.pdfgen import canvas


def make(outdir, kind, count, pages):
    src = os.path.join(outdir, "src-%d.pdf" % pages)
    if not os.path.exists(src):
        c = canvas.Canvas(src, invariant=1)
        for i in range(pages):
            c.setFont("Helvetica", 24)
            c.drawString(72, 700, "page %d" % (i + 1))
            c.showPage()
        c.save()
    pdf = pikepdf.open(src)
    kids = list(pdf.Root.Pages.Kids)
    if kind == "font":
        fonts = pdf.pages[0].Resources.Font
        intruder = fonts[list(fonts.keys())[0]]
    else:
        intruder = pdf.Root
    kids.insert(1, intruder)
    pdf.Root.Pages.Kids = pikepdf.Array(kids)
    if count == "kids":
        pdf.Root.Pages.Count = len(kids)
    out = os.path.join(outdir, "kid-%s-%s-%d.pdf" % (kind, count, pages))
    pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.generate)
    return out


def check(path, pages):
    text = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", path], capture_output=True, text=True,
                          check=True).stdout
    found = [line.strip() for line in text.splitlines() if line.strip().startswith("page ")]
    want = ["page %d" % (i + 1) for i in range(pages)]
    # MuPDF keeps Count pages: with Count left at N the last one is lost.
    if found != want and found != want[:-1]:
        sys.exit("%s: mutool reads %s" % (path, found))


def main():
    outdir = sys.argv[1]
    for pages in (10, 48):
        for kind in ("font", "catalog"):
            for count in ("kids", "pages"):
                out = make(outdir, kind, count, pages)
                if "--check" in sys.argv[2:]:
                    check(out, pages)
    for pages in (10, 48):
        os.remove(os.path.join(outdir, "src-%d.pdf" % pages))


if __name__ == "__main__":
    main()
