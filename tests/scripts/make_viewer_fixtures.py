#!/usr/bin/python3
"""PDFs of the viewer-core tests, written into the folder given:

  pages.pdf      three Letter pages by reportlab: shapes, a picture, text
                 with "needle" on pages 1 and 3, a URI link on page 1 and a
                 named destination "second" on page 2
  noshow.pdf     the same pages, text removed (for pixel comparisons)
  locked.pdf     pages.pdf encrypted by qpdf without the copy permission
  busy.pdf       one page of 25,000 painting operators (pikepdf)

    make_viewer_fixtures.py DIR"""
import io
import os
import subprocess
import sys

import pikepdf
from PIL import Image
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas


def picture():
    im = Image.new("RGB", (40, 30))
    for y in range(30):
        for x in range(40):
            im.putpixel((x, y), (x * 6, y * 8, 255 - x * 3))
    b = io.BytesIO()
    im.save(b, format="PNG")
    b.seek(0)
    return ImageReader(b)


def pages(path, text=True):
    c = canvas.Canvas(path, pagesize=(612, 792), invariant=1)
    img = picture()
    for n in range(1, 4):
        c.setFillColorRGB(0.9, 0.2 * n, 0.1)
        c.rect(60, 600, 200, 120, fill=1, stroke=0)
        c.setStrokeColorRGB(0, 0, 0.6)
        c.setLineWidth(4)
        c.line(60, 560, 550, 500 - 40 * n)
        c.drawImage(img, 320, 620, 160, 120)
        if text:
            c.setFillColorRGB(0, 0, 0)
            c.setFont("Helvetica", 14)
            c.drawString(72, 400, "Page %d of the viewer test" % n)
            if n != 2:
                c.drawString(72, 380, "The needle is here on page %d" % n)
        if n == 1:
            c.linkURL("https://example.com/viewer", (60, 600, 260, 720))
        c.showPage()
    c.save()
    # The named destination "second" (page 2, top left) in the name tree.
    pdf = pikepdf.open(path, allow_overwriting_input=True)
    dest = pikepdf.Array([pdf.pages[1].obj, pikepdf.Name.XYZ, 0, 792, 0])
    pdf.Root.Names = pikepdf.Dictionary(Dests=pikepdf.Dictionary(Names=pikepdf.Array(["second", dest])))
    pdf.save(path)


def busy(path):
    pdf = pikepdf.new()
    ops = []
    for i in range(25000 // 2):
        x, y = (i * 7) % 560, (i * 13) % 740
        ops.append("%.2f %.2f %.2f rg %d %d 20 20 re f" % ((i % 10) / 10, (i % 7) / 7, (i % 3) / 3, x, y))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Contents=pdf.make_stream("\n".join(ops).encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def main(folder):
    pages(os.path.join(folder, "pages.pdf"))
    pages(os.path.join(folder, "noshow.pdf"), text=False)
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--extract=n", "--",
                    os.path.join(folder, "pages.pdf"), os.path.join(folder, "locked.pdf")], check=True)
    busy(os.path.join(folder, "busy.pdf"))


if __name__ == "__main__":
    main(sys.argv[1])
