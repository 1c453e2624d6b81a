#!/usr/bin/python3
"""Curved shapes drawn as pictures, against PyMuPDF's rendering of the page.

  shape_pictures_test.py --pdf2pptx PATH

Pages made here by reportlab and pycairo each hold one kind of curved
drawing: fills by the non-zero and the even-odd rule, strokes of several
widths, caps and joins, dashes, translucent paints over each other and a
clipped shape, tight thick loops and short thick curves with round and
square caps. pdf2pptx draws each into a transparent picture
(GraphicCurveImg_ or GraphicCrossImg_) at one pixel a point; laid over
white, the picture must show what PyMuPDF renders at 72 dpi over its box:
every channel within TOLERANCE, but for a share OFF_SHARE of the pixels
(where two anti-aliasing rules round an edge pixel apart); and no pixel
of the picture's ink may lie more than REACH pixels from the page's ink
(a spike where a curve bends tightly, or a dashed stroke drawn solid).

Exits 77 (skipped) when reportlab, pycairo, PyMuPDF or PIL is missing, 1 under CI=true.
"""
import argparse
import io
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle_check  # noqa: E402

try:
    import cairo
    import fitz
    from PIL import Image, ImageFilter
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas as rl_canvas

    import slide_shapes  # reads the slides with lxml
except ImportError as e:
    sys.exit(oracle_check.missing("python module %s is not installed" % e.name))

TOLERANCE = 64
OFF_SHARE = 0.03
REACH = 2
W, H = 300, 220


def ring(c, x, y, outer, inner):
    p = c.beginPath()
    p.circle(x, y, outer)
    p.circle(x, y, inner)
    return p


def wave(c):
    p = c.beginPath()
    p.moveTo(30, 60)
    p.curveTo(80, 200, 140, -20, 190, 120)
    p.curveTo(220, 170, 250, 150, 270, 80)
    return p


# (name, draw(canvas)) of the reportlab pages.
def reportlab_cases():
    def fill_nonzero(c):
        c.setFillColorRGB(0.8, 0.1, 0.15)
        c.drawPath(ring(c, 150, 110, 90, 40), stroke=0, fill=1, fillMode=1)

    def fill_evenodd(c):
        c.setFillColorRGB(0.1, 0.35, 0.8)
        c.drawPath(ring(c, 150, 110, 90, 40), stroke=0, fill=1, fillMode=0)

    def stroke(width, cap=0, join=0, dash=None):
        def draw(c):
            c.setStrokeColorRGB(0.05, 0.05, 0.05)
            c.setLineWidth(width)
            c.setLineCap(cap)
            c.setLineJoin(join)
            if dash:
                c.setDash(*dash)
            c.drawPath(wave(c), stroke=1, fill=0)
        return draw

    def loop(width, start, c1, c2, end):
        def draw(c):
            c.setStrokeColorRGB(0.8, 0.1, 0.1)
            c.setLineWidth(width)
            p = c.beginPath()
            p.moveTo(*start)
            p.curveTo(*(c1 + c2 + end))
            c.drawPath(p, stroke=1, fill=0)
        return draw

    def ink_ring(c):
        # A hand-drawn ring: 120 short curves along a wobbling circle, as a
        # pen's ink is kept.
        rnd = random.Random(3)
        c.setStrokeColorRGB(0.8, 0.1, 0.1)
        c.setLineWidth(8)
        points = []
        for k in range(121):
            a = 2 * math.pi * k / 120 * 1.1
            r = 70 + rnd.uniform(-1, 1)
            points.append((150 + r * math.cos(a), 110 + r * math.sin(a)))
        p = c.beginPath()
        p.moveTo(*points[0])
        for (x0, y0), (x3, y3) in zip(points, points[1:]):
            p.curveTo(x0 + (x3 - x0) / 3 + rnd.uniform(-0.3, 0.3), y0 + (y3 - y0) / 3 + rnd.uniform(-0.3, 0.3),
                      x0 + 2 * (x3 - x0) / 3, y0 + 2 * (y3 - y0) / 3, x3, y3)
        c.drawPath(p, stroke=1, fill=0)

    def short_curve(cap):
        def draw(c):
            c.setStrokeColorRGB(0.1, 0.3, 0.7)
            c.setLineWidth(24)
            c.setLineCap(cap)
            p = c.beginPath()
            p.moveTo(90, 80)
            p.curveTo(120, 150, 170, 150, 205, 120)
            c.drawPath(p, stroke=1, fill=0)
        return draw

    def translucent(c):
        c.setFillColor(Color(1, 0, 0, alpha=0.45))
        c.circle(120, 110, 70, stroke=0, fill=1)
        c.setFillColor(Color(0, 0, 1, alpha=0.6))
        c.circle(180, 110, 70, stroke=0, fill=1)

    def clipped(c):
        c.saveState()
        p = c.beginPath()
        p.rect(70.5, 40.25, 150.3, 120.6)
        c.clipPath(p, stroke=0, fill=0)
        c.setFillColorRGB(0, 0.55, 0.45)
        c.circle(150, 110, 95, stroke=0, fill=1)
        c.restoreState()

    return [
        ("fill non-zero", fill_nonzero), ("fill even-odd", fill_evenodd),
        ("stroke 0.5", stroke(0.5)), ("stroke 1", stroke(1)), ("stroke 3", stroke(3)), ("stroke 9", stroke(9)),
        ("round caps and joins", stroke(8, cap=1, join=1)), ("square caps, bevel joins", stroke(8, cap=2, join=2)),
        ("dashes", stroke(3, dash=([12, 6], 0))), ("translucent fills", translucent), ("clipped fill", clipped),
        ("tight thick loop", loop(16, (60, 30), (290, 200), (-40, 200), (200, 30))),
        ("thick cusp", loop(14, (70, 30), (230, 200), (60, 200), (220, 30))),
        ("round caps, short curve", short_curve(1)), ("square caps, short curve", short_curve(2)),
        ("hand-drawn ink ring", ink_ring),
    ]


def make_reportlab(path, cases):
    c = rl_canvas.Canvas(path, pagesize=(W, H))
    for _, draw in cases:
        draw(c)
        c.showPage()
    c.save()


# pycairo pages: even-odd curves and a dashed, round-joined stroke.
def make_pycairo(path):
    surface = cairo.PDFSurface(path, W, H)
    cr = cairo.Context(surface)
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.arc(150, 110, 90, 0, 6.2832)
    cr.new_sub_path()
    cr.arc(130, 100, 45, 0, 6.2832)
    cr.set_source_rgb(0.6, 0.2, 0.7)
    cr.fill()
    cr.show_page()
    cr.move_to(30, 160)
    cr.curve_to(80, 20, 140, 240, 190, 100)
    cr.curve_to(220, 50, 250, 70, 270, 140)
    cr.set_line_width(5)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.set_dash([15, 5, 3, 5], 2)
    cr.set_source_rgba(0.1, 0.5, 0.1, 0.8)
    cr.stroke()
    cr.show_page()
    surface.finish()
    return ["pycairo even-odd", "pycairo dashed translucent stroke"]


def compare(picture_bytes, box, page):
    """(pixels beyond TOLERANCE, pixels, ink pixels beyond REACH of the
    page's ink) of the picture over white against the page's rendering
    over its box."""
    picture = Image.open(io.BytesIO(picture_bytes)).convert("RGBA")
    white = Image.new("RGBA", picture.size, (255, 255, 255, 255))
    shown = Image.alpha_composite(white, picture).convert("RGB")
    left, top = int(round(box[0])), int(round(box[1]))
    clip = fitz.IRect(left, top, left + picture.width, top + picture.height)
    pix = page.get_pixmap(clip=clip, alpha=False)
    rendered = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    if rendered.size != shown.size:
        return None
    a, b = shown.tobytes(), rendered.tobytes()
    off = sum(1 for i in range(0, len(a), 3)
              if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > TOLERANCE)
    # The page's ink grown by REACH pixels each way; the picture's ink
    # (mostly covered pixels) outside it lies beyond the page's stroke.
    page_ink = Image.frombytes("L", rendered.size, bytes(
        255 if min(b[i], b[i + 1], b[i + 2]) < 255 - TOLERANCE else 0 for i in range(0, len(b), 3)))
    grown = page_ink.filter(ImageFilter.MaxFilter(2 * REACH + 1)).tobytes()
    alpha = picture.tobytes()[3::4]
    beyond = sum(1 for i in range(len(alpha)) if alpha[i] >= 128 and not grown[i])
    return off, picture.width * picture.height, beyond


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    args = parser.parse_args()
    faults = []
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_CACHE_HOME=work)
        cases = reportlab_cases()
        documents = [(os.path.join(work, "reportlab.pdf"), [n for n, _ in cases]),
                     (os.path.join(work, "pycairo.pdf"), None)]
        make_reportlab(documents[0][0], cases)
        documents[1] = (documents[1][0], make_pycairo(documents[1][0]))
        for pdf, names in documents:
            package = pdf[:-4] + ".pptx"
            run = subprocess.run([args.pdf2pptx, pdf, "-o", package], env=env, capture_output=True, text=True)
            if run.returncode != 0:
                faults.append("%s: pdf2pptx failed (%d): %s" % (pdf, run.returncode, run.stderr))
                continue
            doc = fitz.open(pdf)
            for index, (name, slide) in enumerate(zip(names, slide_shapes.slides(package))):
                # The page holds the drawing alone: every picture is of it.
                drawn = [p for p in slide["pictures"] if p["bytes"]]
                if not drawn:
                    faults.append("%s: no drawn picture (%r)" % (name, [p["media"] for p in slide["pictures"]]))
                    continue
                for p in drawn:
                    result = compare(p["bytes"], p["box"], doc[index])
                    if result is None:
                        faults.append("%s: picture %s lies off the page" % (name, p["media"]))
                        continue
                    off, total, beyond = result
                    print("%-36s %5d of %6d pixels beyond %d, %d beyond the page's ink" %
                          (name, off, total, TOLERANCE, beyond))
                    if off > OFF_SHARE * total:
                        faults.append("%s: %d of %d pixels differ by more than %d" % (name, off, total, TOLERANCE))
                    if beyond:
                        faults.append("%s: %d pixels of ink lie more than %d pixels beyond the page's" %
                                      (name, beyond, REACH))
    for f in faults:
        print("FAIL " + f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
