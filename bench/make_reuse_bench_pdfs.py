#!/usr/bin/python3
"""Writes the inputs of reuse_bench.cpp and startup_bench.cpp into DIR.

tiles.pdf    one page whose four quarters are filled with tiling patterns
             over JPEG images (pycairo SurfacePattern, EXTEND_REPEAT)
paper.pdf    a page of text whose background is a tiling pattern of small
             vector cells (pycairo, a recording surface repeated)
onepage.pdf  one page of text (reportlab)
manual.pdf   2415 pages of text with links and outline entries, rewritten
             with object streams (reportlab, then qpdf)
"""
import io
import os
import subprocess
import sys

import cairo
from PIL import Image
from reportlab.pdfgen import canvas


def tiles(path):
    surface = cairo.PDFSurface(path, 612, 792)
    cr = cairo.Context(surface)
    for k in range(4):
        image = Image.new("RGB", (64, 64))
        px = image.load()
        for y in range(64):
            for x in range(64):
                px[x, y] = ((x * 4 + k * 50) % 256, (y * 4) % 256, ((x + y) * 2) % 256)
        jpeg = io.BytesIO()
        image.save(jpeg, "JPEG", quality=90)
        cell = cairo.ImageSurface(cairo.FORMAT_RGB24, 64, 64)
        cell.set_mime_data(cairo.MIME_TYPE_JPEG, jpeg.getvalue())
        pattern = cairo.SurfacePattern(cell)
        pattern.set_extend(cairo.EXTEND_REPEAT)
        m = cairo.Matrix()
        m.scale(4, 4)
        pattern.set_matrix(m)
        cr.set_source(pattern)
        cr.rectangle((k % 2) * 306, (k // 2) * 396, 306, 396)
        cr.fill()
    surface.finish()


def paper(path):
    surface = cairo.PDFSurface(path, 612, 792)
    cr = cairo.Context(surface)
    cell = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, cairo.Rectangle(0, 0, 12, 12))
    cc = cairo.Context(cell)
    cc.set_source_rgb(0.92, 0.94, 1.0)
    cc.rectangle(0, 0, 12, 12)
    cc.fill()
    cc.set_source_rgb(0.8, 0.85, 0.95)
    for i in range(3):
        cc.arc(2 + 4 * i, 6, 1.2, 0, 6.283)
        cc.fill()
    pattern = cairo.SurfacePattern(cell)
    pattern.set_extend(cairo.EXTEND_REPEAT)
    cr.set_source(pattern)
    cr.rectangle(0, 0, 612, 792)
    cr.fill()
    cr.set_source_rgb(0, 0, 0)
    cr.select_font_face("DejaVu Serif")
    cr.set_font_size(9.5)
    words = ("the measured response of each sample follows the model closely except where the "
             "boundary layer separates and the flow becomes unsteady").split()
    for line in range(70):
        cr.move_to(54, 60 + line * 10.3)
        cr.show_text(" ".join(words[(line + i) % len(words)] for i in range(16)))
    surface.finish()


def onepage(path):
    c = canvas.Canvas(path)
    c.setFont("Helvetica", 11)
    for line in range(40):
        c.drawString(72, 760 - line * 16, "Line %d: the quick brown fox jumps over the lazy dog." % (line + 1))
    c.showPage()
    c.save()


def manual(path):
    plain = path + ".plain.pdf"
    c = canvas.Canvas(plain)
    for p in range(2415):
        c.setFont("Helvetica", 11)
        for line in range(5):
            c.drawString(72, 720 - line * 14, "Page %d line %d of the manual." % (p + 1, line + 1))
        c.linkURL("http://example.com/%d" % p, (72, 700, 200, 720))
        c.bookmarkPage("p%d" % p)
        c.addOutlineEntry("Page %d" % p, "p%d" % p, level=0)
        c.showPage()
    c.save()
    subprocess.run(["qpdf", "--object-streams=generate", plain, path], check=True)
    os.unlink(plain)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in (("tiles.pdf", tiles), ("paper.pdf", paper), ("onepage.pdf", onepage), ("manual.pdf", manual)):
        make(os.path.join(out, name))


if __name__ == "__main__":
    main()
