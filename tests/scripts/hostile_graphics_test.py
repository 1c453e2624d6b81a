#!/usr/bin/python3
"""Graphics that pass a limit of the graphics pass still reach the slide:
a 34 x 48 inch poster (a full-page background and panels larger than a
picture of their own may be), a picture drawn as 250 bands of 2.3 points,
100,000 distinct images of 1.5 points side by side, and a page of 14,400
points (more than its raster may hold at 100 dpi). Made by
make_hostile_graphics_fixtures.py.

Shadings of every type (1 to 7, painted with "sh" and as pattern fills),
extended gradients clipped to panels and a pycairo mesh clipped to a
square reach the slide too, and only within their clips: nine tenths of
the page's painted cells are painted on the slide, nine tenths of the
slide's painted cells are painted on the page, and no cell more than one
cell outside the squares and panels is painted on the slide.

For each, the area the slide paints (its pictures composited on white and
its freeform lines drawn, at about 300 cells on the page's longer side)
must lie within 5 % of the area the page paints (PyMuPDF's rendering at the
same scale), and nine tenths of the page's painted cells must be painted
on the slide too, so the area is also in its place. Pages whose graphics
were taken from the page raster at a lower resolution are named in one
message of the converter.

  /usr/bin/python3 tests/scripts/hostile_graphics_test.py --pdf2pptx PATH

Exits 77 (skipped) when PyMuPDF or PIL is missing, 1 under CI=true.
"""

import argparse
import concurrent.futures
import io
import os
import subprocess
import sys
import tempfile
import zipfile

import oracle_check

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

EMU = 12700.0
CELLS = 300
AREA_TOLERANCE = 0.05
PLACED_SHARE = 0.9
# A cell is painted when one of its channels is below this.
PAINTED_BELOW = 248
FALLBACK_MESSAGE = "some graphics of page 1 are too large for pictures of their own"

# (file, whether the converter must name page 1 as drawn from its raster at
# a lower resolution)
CASES = [
    ("poster.pdf", True),
    ("strips.pdf", False),
    ("tiny.pdf", False),
    ("huge.pdf", True),
]

# (file, its page's squares and panels in PDF points from the bottom-left)
CLIPPED_CASES = [
    ("shadings.pdf", "SHADING_SQUARES"),
    ("panels.pdf", "PANEL_BOXES"),
    ("mesh.pdf", "MESH_BOX"),
]
PRECISION = 0.9

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}


def painted_cells(image):
    """The set of (x, y) of the cells of an RGB image that are not white."""
    width = image.width
    out = set()
    for n, pixel in enumerate(image.getdata()):
        if min(pixel) < PAINTED_BELOW:
            out.add((n % width, n // width))
    return out


def page_render(pdf, zoom):
    import fitz
    from PIL import Image

    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(matrix=fitz.Matrix(zoom, zoom), alpha=False)
    return Image.frombytes("RGB", (pix.width, pix.height), pix.samples)


def slide_render(package, size, zoom):
    """The first slide composited on white at zoom cells per slide point:
    its pictures pasted over their boxes in document order, its freeform
    lines drawn at their width."""
    from lxml import etree
    from PIL import Image, ImageDraw

    canvas = Image.new("RGB", size, (255, 255, 255))
    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
        rels = {}
        for r in etree.fromstring(z.read("ppt/slides/_rels/slide1.xml.rels")).findall("rel:Relationship", NS):
            rels[r.get("Id")] = r.get("Target")
        tree = root.find("p:cSld/p:spTree", NS)
        for shape in tree:
            xfrm = shape.find("p:spPr/a:xfrm", NS)
            if xfrm is None:
                continue
            off, ext = xfrm.find("a:off", NS), xfrm.find("a:ext", NS)
            x, y = int(off.get("x")) / EMU * zoom, int(off.get("y")) / EMU * zoom
            w, h = int(ext.get("cx")) / EMU * zoom, int(ext.get("cy")) / EMU * zoom
            if shape.tag == "{%s}pic" % NS["p"]:
                target = rels[shape.find(".//a:blip", NS).get("{%s}embed" % NS["r"])]
                media = "ppt/" + target.replace("../", "")
                picture = Image.open(io.BytesIO(z.read(media))).convert("RGBA")
                size_in_cells = (max(1, round(x + w) - round(x)), max(1, round(y + h) - round(y)))
                picture = picture.resize(size_in_cells, Image.BILINEAR)
                canvas.paste(picture, (round(x), round(y)), picture)
            elif shape.find("p:spPr/a:custGeom", NS) is not None:
                draw = ImageDraw.Draw(canvas)
                line = shape.find("p:spPr/a:ln", NS)
                width = max(1, round(int(line.get("w", "12700")) / EMU * zoom)) if line is not None else 1
                for path in shape.findall("p:spPr/a:custGeom/a:pathLst/a:path", NS):
                    pw, ph = max(1, int(path.get("w"))), max(1, int(path.get("h")))
                    points = []
                    for step in path:
                        pt = step.find("a:pt", NS)
                        if pt is None:
                            continue
                        at = (x + int(pt.get("x")) * w / pw, y + int(pt.get("y")) * h / ph)
                        if step.tag == "{%s}moveTo" % NS["a"] and len(points) > 1:
                            draw.line(points, fill=(0, 0, 0), width=width)
                            points = []
                        elif step.tag == "{%s}moveTo" % NS["a"]:
                            points = []
                        points.append(at)
                    if len(points) > 1:
                        draw.line(points, fill=(0, 0, 0), width=width)
    return canvas


def slide_size(package):
    from lxml import etree

    with zipfile.ZipFile(package) as z:
        size = etree.fromstring(z.read("ppt/presentation.xml")).find("p:sldSz", NS)
    return int(size.get("cx")) / EMU, int(size.get("cy")) / EMU


def check(name, pdf, package, message_expected, messages):
    import fitz

    faults = []
    doc = fitz.open(pdf)
    page_width, page_height = doc[0].rect.width, doc[0].rect.height
    zoom = CELLS / max(page_width, page_height)
    page = painted_cells(page_render(pdf, zoom))
    # The slide is the page scaled down when the page is larger than a
    # slide may be: cells of the same size of the page.
    slide_width, slide_height = slide_size(package)
    fit = slide_width / page_width
    if abs(slide_height / page_height - fit) > 0.01 * fit:
        faults.append("%s: slide %g x %g is not the page %g x %g scaled" % (
            name, slide_width, slide_height, page_width, page_height))
        return faults
    grid = (round(page_width * zoom), round(page_height * zoom))
    slide = painted_cells(slide_render(package, grid, zoom / fit))
    if not page:
        faults.append("%s: the page paints nothing" % name)
        return faults
    area = len(slide) / len(page)
    placed = len(slide & page) / len(page)
    print("%s: slide paints %.3f of the page's area, %.3f of it in place" % (name, area, placed))
    if abs(area - 1) > AREA_TOLERANCE:
        faults.append("%s: the slide paints %.1f %% of the page's painted area" % (name, 100 * area))
    if placed < PLACED_SHARE:
        faults.append("%s: only %.1f %% of the page's painted area is painted on the slide" % (name, 100 * placed))
    named = FALLBACK_MESSAGE in messages
    if named != message_expected:
        faults.append("%s: the lower-resolution message is %s: %r" % (
            name, "missing" if message_expected else "given", messages))
    return faults


def check_clipped(name, pdf, package, boxes):
    """Recall and precision of the slide's paint against the page's, and no
    paint outside the boxes (x, y, w, h in PDF points from the bottom-left
    corner), at one cell of slack."""
    import fitz

    faults = []
    doc = fitz.open(pdf)
    page_width, page_height = doc[0].rect.width, doc[0].rect.height
    zoom = CELLS / max(page_width, page_height)
    page = painted_cells(page_render(pdf, zoom))
    slide_width, _ = slide_size(package)
    fit = slide_width / page_width
    grid = (round(page_width * zoom), round(page_height * zoom))
    slide = painted_cells(slide_render(package, grid, zoom / fit))
    if not page:
        return ["%s: the page paints nothing" % name]
    recall = len(slide & page) / len(page)
    precision = len(slide & page) / len(slide) if slide else 0.0

    def inside(cell):
        cx, cy = cell
        for x, y, w, h in boxes:
            left, right = x * zoom - 1, (x + w) * zoom + 1
            top, bottom = (page_height - y - h) * zoom - 1, (page_height - y) * zoom + 1
            if left <= cx + 0.5 <= right and top <= cy + 0.5 <= bottom:
                return True
        return False

    outside = [cell for cell in slide if not inside(cell)]
    print("%s: recall %.3f, precision %.3f, %d cells outside the clips" % (name, recall, precision, len(outside)))
    if recall < PLACED_SHARE:
        faults.append("%s: only %.1f %% of the page's painted area is painted on the slide" % (name, 100 * recall))
    if precision < PRECISION:
        faults.append("%s: only %.1f %% of the slide's painted area is painted on the page" % (name, 100 * precision))
    if outside:
        faults.append("%s: the slide paints %d cells outside the clips, e.g. %r" % (name, len(outside), outside[:5]))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    options = parser.parse_args()
    try:
        import fitz  # noqa: F401
        import lxml  # noqa: F401
        import PIL  # noqa: F401
        import reportlab  # noqa: F401
        import cairo  # noqa: F401
    except ImportError as error:
        return oracle_check.missing("a module of the test is missing: %s" % error)
    faults = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_hostile_graphics_fixtures.py"), work], check=True)

        def convert(case):
            name = case[0]
            pdf = os.path.join(work, name)
            package = os.path.join(work, name.replace(".pdf", ".pptx"))
            env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
            done = subprocess.run([options.pdf2pptx, pdf, "-o", package], capture_output=True, text=True,
                                  timeout=500, env=env)
            return pdf, package, done

        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            runs = list(pool.map(convert, CASES))
            clipped_runs = list(pool.map(convert, CLIPPED_CASES))
        for (name, message_expected), (pdf, package, done) in zip(CASES, runs):
            if done.returncode != 0 or not os.path.exists(package):
                faults.append("%s: conversion failed (%d): %s" % (name, done.returncode, done.stderr))
                continue
            packaged = subprocess.run([sys.executable, os.path.join(HERE, "check_pptx.py"), package],
                                      capture_output=True, text=True)
            if packaged.returncode != 0:
                faults.append("%s: package check:\n%s%s" % (name, packaged.stdout, packaged.stderr))
            faults += check(name, pdf, package, message_expected, done.stdout + done.stderr)
        import make_hostile_graphics_fixtures as fixtures

        for (name, boxes), (pdf, package, done) in zip(CLIPPED_CASES, clipped_runs):
            if done.returncode != 0 or not os.path.exists(package):
                faults.append("%s: conversion failed (%d): %s" % (name, done.returncode, done.stderr))
                continue
            boxes = getattr(fixtures, boxes)
            faults += check_clipped(name, pdf, package, [boxes] if isinstance(boxes[0], (int, float)) else boxes)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
