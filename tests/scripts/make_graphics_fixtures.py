#!/usr/bin/python3
"""Makes the real PDFs of the picture and vector-shape checks, with what
independent readers find in them, for the tests that run once the
rasterizing device fills the capture lists from real pages.

make_graphics_fixtures.py OUT_DIR

Writes into OUT_DIR:
  charts.pdf     reportlab: a pie chart, a bar chart and a line chart drawn
                 with its canvas (wedges, rectangles, polylines, markers)
  gradients.pdf  pycairo: a linear and a radial gradient, and an even-odd
                 ring (a rectangle with a circular hole)
  photos.pdf     img2pdf: two photographs (made here with PIL), one page each
  svgchart.pdf   Chromium: an HTML page with an SVG chart (skipped when
                 chromium is missing)
  oracle.json    per file and page: PyMuPDF's get_image_info() bboxes and
                 the line items of get_drawings() (start, end, colour,
                 width), in points from the top-left
and, per file, isolated-shape renders for the overlap checks are left to the
test (mutool draw -A 0 -r 72 of a copy holding one shape).
"""

import io
import json
import os
import shutil
import subprocess
import sys
import tempfile


def charts(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    # A pie: wedges of a circle (curves), each filled and outlined.
    start = 0
    for i, share in enumerate([10, 20, 30, 15, 25]):
        extent = share * 3.6
        c.setFillColorRGB(0.2 * i, 0.5, 1 - 0.2 * i)
        c.setStrokeColorRGB(1, 1, 1)
        c.wedge(60, 500, 260, 700, start, extent, stroke=1, fill=1)
        start += extent
    # A bar chart: filled rectangles on a stroked axis.
    c.setStrokeColorRGB(0, 0, 0)
    c.line(320, 500, 560, 500)
    c.line(320, 500, 320, 700)
    for i, value in enumerate([13, 5, 20, 22, 37]):
        c.setFillColorRGB(0.8, 0.3, 0.1 * i)
        c.rect(330 + 45 * i, 500, 30, value * 5, stroke=0, fill=1)
    # A line chart: straight polylines and round markers.
    c.setLineWidth(2)
    for k, step in enumerate([7, 5]):
        c.setStrokeColorRGB(k, 0.2, 1 - k)
        points = [(80 + 40 * i, 150 + 20 * ((i * step) % 11)) for i in range(12)]
        path = c.beginPath()
        path.moveTo(*points[0])
        for p in points[1:]:
            path.lineTo(*p)
        c.drawPath(path, stroke=1, fill=0)
        c.setFillColorRGB(k, 0.2, 1 - k)
        for p in points:
            c.circle(p[0], p[1], 3, stroke=0, fill=1)
    c.showPage()
    c.save()


def gradients(path):
    import cairo

    surface = cairo.PDFSurface(path, 612, 792)
    cr = cairo.Context(surface)
    linear = cairo.LinearGradient(50, 50, 300, 50)
    linear.add_color_stop_rgb(0, 1, 0, 0)
    linear.add_color_stop_rgb(1, 0, 0, 1)
    cr.rectangle(50, 50, 250, 120)
    cr.set_source(linear)
    cr.fill()
    radial = cairo.RadialGradient(450, 120, 5, 450, 120, 80)
    radial.add_color_stop_rgb(0, 1, 1, 0)
    radial.add_color_stop_rgb(1, 0, 0.5, 0)
    cr.arc(450, 120, 80, 0, 6.283185307)
    cr.set_source(radial)
    cr.fill()
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.rectangle(100, 300, 200, 200)
    cr.arc(200, 400, 60, 0, 6.283185307)
    cr.set_source_rgb(0.2, 0.4, 0.8)
    cr.fill()
    surface.finish()


def photos(path):
    import img2pdf
    from PIL import Image

    files = []
    for i, size in enumerate([(320, 240), (200, 300)]):
        image = Image.new("RGB", size)
        image.putdata([((x * 3 + i * 50) % 256, (y * 2) % 256, (x + y) % 256)
                       for y in range(size[1]) for x in range(size[0])])
        buf = io.BytesIO()
        image.save(buf, format="JPEG", quality=90)
        files.append(buf.getvalue())
    with open(path, "wb") as f:
        f.write(img2pdf.convert(files))


SVG_PAGE = """<!doctype html><html><body style="margin:40px">
<svg width="500" height="300" viewBox="0 0 500 300">
<rect x="0" y="0" width="500" height="300" fill="#f4f4f4"/>
<path d="M 20 280 C 120 40, 220 40, 320 200 S 460 260, 480 60" stroke="#c03" stroke-width="3" fill="none"/>
<circle cx="100" cy="150" r="40" fill="#36c"/>
<rect x="300" y="150" width="40" height="120" fill="#393"/>
<line x1="20" y1="280" x2="480" y2="280" stroke="#000" stroke-width="1"/>
</svg></body></html>"""


def svgchart(path):
    if not shutil.which("chromium"):
        return False
    with tempfile.TemporaryDirectory() as tmp:
        html = os.path.join(tmp, "chart.html")
        with open(html, "w") as f:
            f.write(SVG_PAGE)
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--user-data-dir=" + os.path.join(tmp, "profile"),
                        "--no-pdf-header-footer", "--print-to-pdf=" + path, html],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return True


def oracle(paths):
    import fitz

    out = {}
    for path in paths:
        doc = fitz.open(path)
        pages = []
        for page in doc:
            images = [list(info["bbox"]) for info in page.get_image_info()]
            lines = []
            for drawing in page.get_drawings():
                for item in drawing["items"]:
                    if item[0] == "l":
                        lines.append({"from": [item[1].x, item[1].y], "to": [item[2].x, item[2].y],
                                      "color": drawing.get("color"), "width": drawing.get("width")})
            pages.append({"size": [page.rect.width, page.rect.height], "images": images, "lines": lines})
        out[os.path.basename(path)] = pages
        doc.close()
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = []
    for name, maker in [("charts.pdf", charts), ("gradients.pdf", gradients), ("photos.pdf", photos),
                        ("svgchart.pdf", svgchart)]:
        path = os.path.join(out, name)
        if maker(path) is not False:
            made.append(path)
    with open(os.path.join(out, "oracle.json"), "w") as f:
        json.dump(oracle(made), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
