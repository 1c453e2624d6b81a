#!/usr/bin/python3
"""Makes the PDFs of the hostile-graphics checks: pages whose graphics pass
a limit of the graphics pass and must still reach the slide.

make_hostile_graphics_fixtures.py OUT_DIR [--tiny N]
make_hostile_graphics_fixtures.py --seed PATH

Writes into OUT_DIR:
  poster.pdf   reportlab: a 34 x 48 inch poster: a full-page background,
               straight and rounded panels far larger than 1,300 points, a
               header band, a photograph and a pie of curved wedges
  strips.pdf   one picture of 500 x 575 points drawn as 250 image objects
               of 2.3 points each, one band each, as producers that split
               an image into bands write it
  tiny.pdf     N (default 100,000) distinct 1 x 1 images drawn as squares
               of 1.5 points side by side, 400 to a row: a mosaic of tiny
               images
  huge.pdf     reportlab: a page of 14,400 x 14,400 points with a large
               filled box, a circle, a photograph and stroked lines
  shadings.pdf one shading of each type 1 to 7, each reaching 20 points
               past its own square of 60 points and clipped to it: a row
               painted with "sh", a row filled with shading patterns
  panels.pdf   reportlab: extended radial and axial gradients, each
               clipped to a panel smaller than the gradient's circles
  mesh.pdf     pycairo: a tensor-product mesh (two patches) clipped to a
               square

SHADING_SQUARES and PANEL_BOXES give the squares and panels (PDF points,
from the page's bottom-left corner): nothing may be painted outside them.

With --shading-seed PATH it writes only shadings.pdf to PATH (a seed of the
graphics-pass fuzz target).

With --seed PATH it writes only the seed of the graphics-pass fuzz target
fuzz/corpus/graphicspass/bands-and-mosaic.pdf instead: 20 bands of 2.3
points and a mosaic of 60 images of 1.5 points, small enough to replay
quickly.

No text: the checks compare what the slide paints with what the page
paints, and the page raster of the graphics pass holds no text.
strips.pdf and tiny.pdf are written byte by byte (one content stream and
one small object per image), which keeps 100,000 images quick to make.
"""

import argparse
import io
import os
import sys
import zlib


def photo(size, seed):
    from PIL import Image

    image = Image.new("RGB", size)
    image.putdata([((x * 3 + seed * 50) % 256, (y * 2) % 256, (x + y) % 256)
                   for y in range(size[1]) for x in range(size[0])])
    return image


def reader(image):
    from reportlab.lib.utils import ImageReader

    buf = io.BytesIO()
    image.save(buf, "PNG")
    buf.seek(0)
    return ImageReader(buf)


def write_pdf(path, objects):
    """Writes objects (bytes, numbered from 1; object 1 the catalog) with a
    correct cross-reference table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def images_page(path, width, height, placements, images):
    """One page that draws image k of images (DeviceRGB samples, w, h) at
    placements[k] (a, d, e, f of its matrix)."""
    content = bytearray()
    names = bytearray()
    first_image = 5
    for k, (a, d, e, f) in enumerate(placements):
        content += b"q %g 0 0 %g %g %g cm /I%d Do Q\n" % (a, d, e, f, k)
        names += b"/I%d %d 0 R " % (k, first_image + k)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources << /XObject << %s>> >> "
        b"/Contents 4 0 R >>" % (width, height, bytes(names)),
        stream(b"/Filter /FlateDecode", zlib.compress(bytes(content))),
    ]
    for samples, w, h in images:
        objects.append(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 "
                              b"/ColorSpace /DeviceRGB" % (w, h), samples))
    write_pdf(path, objects)


def make_strips(path):
    bands, band_height, width = 250, 2.3, 500
    image = photo((200, bands), 2)
    rows = image.tobytes()
    placements, images = [], []
    for k in range(bands):
        # Band k is row k of the picture, counted from its top.
        placements.append((width, band_height, 50, 50 + (bands - 1 - k) * band_height))
        images.append((rows[k * 600:(k + 1) * 600], 200, 1))
    images_page(path, 600, 700, placements, images)


def make_tiny(path, count):
    per_row, side = 400, 1.5
    rows = (count + per_row - 1) // per_row
    placements, images = [], []
    for k in range(count):
        col, row = k % per_row, k // per_row
        placements.append((side, side, 20 + col * side, 20 + row * side))
        images.append((bytes(((col * 5) % 256, (row * 3) % 256, (k // 256) % 256)), 1, 1))
    images_page(path, 40 + per_row * side, 40 + rows * side, placements, images)


def make_seed(path):
    placements, images = [], []
    for k in range(20):
        placements.append((120, 2.3, 20, 20 + k * 2.3))
        images.append((bytes([k * 12 % 256, 80, 200 - k * 5]) * 8, 8, 1))
    for k in range(60):
        placements.append((1.5, 1.5, 20 + (k % 10) * 1.5, 100 + (k // 10) * 1.5))
        images.append((bytes([k * 4, 255 - k * 4, 100]), 1, 1))
    images_page(path, 200, 150, placements, images)


def make_poster(path):
    from reportlab.pdfgen import canvas

    width, height = 34 * 72, 48 * 72
    c = canvas.Canvas(path, pagesize=(width, height))
    c.setFillColorRGB(0.96, 0.93, 0.82)
    c.rect(0, 0, width, height, stroke=0, fill=1)
    c.setFillColorRGB(0.15, 0.3, 0.55)
    c.rect(0, height - 400, width, 400, stroke=0, fill=1)
    c.setFillColorRGB(0.85, 0.9, 0.97)
    c.rect(100, 1700, 1400, 1250, stroke=0, fill=1)
    c.setFillColorRGB(0.9, 0.97, 0.88)
    c.roundRect(1600, 1700, 748, 1250, 40, stroke=0, fill=1)
    c.setFillColorRGB(0.98, 0.88, 0.85)
    c.roundRect(100, 100, 2248, 1500, 60, stroke=0, fill=1)
    c.drawImage(reader(photo((120, 90), 1)), 200, 1800, 900, 675)
    colours = [(0.8, 0.2, 0.2), (0.2, 0.6, 0.2), (0.9, 0.7, 0.1), (0.3, 0.3, 0.8)]
    start = 0
    for k, extent in enumerate((100, 80, 120, 60)):
        c.setFillColorRGB(*colours[k])
        c.wedge(700, 300, 1700, 1300, start, extent, stroke=0, fill=1)
        start += extent
    c.showPage()
    c.save()


def make_huge(path):
    from reportlab.pdfgen import canvas

    side = 14400
    c = canvas.Canvas(path, pagesize=(side, side))
    c.setFillColorRGB(0.2, 0.5, 0.8)
    c.rect(1000, 1000, 6000, 5000, stroke=0, fill=1)
    c.setFillColorRGB(0.9, 0.4, 0.1)
    c.circle(10800, 10800, 2400, stroke=0, fill=1)
    c.drawImage(reader(photo((160, 120), 3)), 8000, 1000, 4800, 3600)
    c.setStrokeColorRGB(0.1, 0.1, 0.1)
    c.setLineWidth(4)
    for k in range(5):
        c.line(1000, 8000 + k * 1000, 7000, 8000 + k * 1000)
    c.showPage()
    c.save()


# Squares of the shading page: one column per shading type 1-7, the row of
# "sh" above the row of pattern fills.
SHADING_PAGE = (600, 260)
SHADING_SIDE = 60
SHADING_SQUARES = [(20 + 80 * k, y, SHADING_SIDE, SHADING_SIDE) for y in (160, 40) for k in range(7)]


def shading_objects(first):
    """The seven shading dictionaries (type 1 to 7, in that order) and the
    objects they need, numbered from first. Each covers -20 to 80 in both
    directions of its space, 20 past a square at 0 to 60."""
    lo, hi = -20.0, 80.0
    span = hi - lo
    objects = []
    refs = []

    def add(body):
        objects.append(body)
        return first + len(objects) - 1

    ramp = add(b"<< /FunctionType 2 /Domain [0 1] /C0 [0.9 0.1 0.1] /C1 [0.1 0.2 0.9] /N 1 >>")
    # Type 1: a sampled function of two inputs, corners red, green, blue
    # and black.
    grid = add(stream(b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] "
                      b"/BitsPerSample 8", bytes([230, 20, 20, 20, 200, 20, 20, 20, 230, 10, 10, 10])))
    refs.append(add(b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [%g 0 0 %g %g %g] "
                    b"/Function %d 0 R >>" % (span, span, lo, lo, grid)))
    refs.append(add(b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [%g 0 %g 0] /Function %d 0 R "
                    b"/Extend [true true] >>" % (lo, hi, ramp)))
    refs.append(add(b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [30 30 0 30 30 70] /Function %d 0 R "
                    b"/Extend [true true] >>" % ramp))

    def coord(v):
        q = int(round((v - lo) / span * 65535))
        return bytes([q >> 8, q & 255])

    def vertex(x, y, colour, flag=None):
        head = bytes([flag]) if flag is not None else b""
        return head + coord(x) + coord(y) + bytes(colour)

    red, green, blue, yellow = (220, 30, 30), (30, 180, 40), (30, 40, 220), (220, 200, 0)
    mesh = b"/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /Decode [%g %g %g %g 0 1 0 1 0 1]" % (
        lo, hi, lo, hi)
    free = (vertex(lo, lo, red, 0) + vertex(hi, lo, green, 0) + vertex(hi, hi, blue, 0) +
            vertex(lo, lo, red, 0) + vertex(hi, hi, blue, 0) + vertex(lo, hi, yellow, 0))
    refs.append(add(stream(b"/ShadingType 4 /BitsPerFlag 8 " + mesh, free)))
    lattice = b"".join(vertex(lo + span * i / 2, lo + span * j / 2,
                              (int(220 * i / 2) + 20, int(200 * j / 2) + 20, 120))
                       for j in range(3) for i in range(3))
    refs.append(add(stream(b"/ShadingType 5 /VerticesPerRow 3 " + mesh, lattice)))

    def point(i, j):
        return coord(lo + span * i / 3) + coord(lo + span * j / 3)

    boundary = [(0, 0), (0, 1), (0, 2), (0, 3), (1, 3), (2, 3), (3, 3), (3, 2), (3, 1), (3, 0), (2, 0), (1, 0)]
    inner = [(1, 1), (1, 2), (2, 2), (2, 1)]
    colours = bytes(red + green + blue + yellow)
    coons = bytes([0]) + b"".join(point(i, j) for i, j in boundary) + colours
    refs.append(add(stream(b"/ShadingType 6 /BitsPerFlag 8 " + mesh, coons)))
    tensor = bytes([0]) + b"".join(point(i, j) for i, j in boundary + inner) + colours
    refs.append(add(stream(b"/ShadingType 7 /BitsPerFlag 8 " + mesh, tensor)))
    return objects, refs


def make_shadings(path):
    """Row 1 paints each shading with "sh" in its clipped square; row 2
    fills each square with a shading pattern placed over it."""
    width, height = SHADING_PAGE
    content = bytearray()
    patterns = bytearray()
    shadings = bytearray()
    first_shading_object = 5
    objects, refs = shading_objects(first_shading_object)
    pattern_objects = []
    first_pattern = first_shading_object + len(objects)
    for k in range(7):
        x, y, side, _ = SHADING_SQUARES[k]
        content += b"q 1 0 0 1 %g %g cm 0 0 %g %g re W n /Sh%d sh Q\n" % (x, y, side, side, k)
        shadings += b"/Sh%d %d 0 R " % (k, refs[k])
        x, y, side, _ = SHADING_SQUARES[7 + k]
        content += b"q /Pattern cs /P%d scn %g %g %g %g re f Q\n" % (k, x, y, side, side)
        patterns += b"/P%d %d 0 R " % (k, first_pattern + k)
        pattern_objects.append(b"<< /Type /Pattern /PatternType 2 /Shading %d 0 R /Matrix [1 0 0 1 %g %g] >>" % (
            refs[k], x, y))
    page = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources << /Shading << %s>> "
        b"/Pattern << %s>> >> /Contents 4 0 R >>" % (width, height, bytes(shadings), bytes(patterns)),
        stream(b"", bytes(content)),
    ]
    write_pdf(path, page + objects + pattern_objects)


PANEL_PAGE = (500, 300)
PANEL_BOXES = [(30, 60, 120, 180), (190, 60, 120, 180), (350, 60, 120, 180)]


def make_panels(path):
    """Three panels side by side, 40 points apart: the first two hold
    radial gradients whose extended circles reach far over their
    neighbours, the third an extended axial gradient turned 30 degrees."""
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=PANEL_PAGE)
    colours = [Color(0.9, 0.2, 0.1), Color(0.1, 0.3, 0.8)]
    for k, (x, y, w, h) in enumerate(PANEL_BOXES):
        c.saveState()
        p = c.beginPath()
        p.rect(x, y, w, h)
        c.clipPath(p, stroke=0, fill=0)
        if k < 2:
            c.radialGradient(x + w / 2, y + h / 2, 40 + 30 * k, colours, extend=True)
        else:
            c.translate(x + w / 2, y + h / 2)
            c.rotate(30)
            c.linearGradient(-30, 0, 30, 0, colours, extend=True)
        c.restoreState()
    c.showPage()
    c.save()


MESH_PAGE = (300, 300)
MESH_BOX = (60, 60, 180, 180)


def make_mesh(path):
    """pycairo writes a mesh pattern as a tensor-product patch mesh; the
    patches reach 40 points past the square that clips them."""
    import cairo

    width, height = MESH_PAGE
    surface = cairo.PDFSurface(path, width, height)
    cr = cairo.Context(surface)
    x, y, w, h = MESH_BOX
    # Cairo's y runs down the page: the square in its space.
    cr.rectangle(x, height - y - h, w, h)
    cr.clip()
    mesh = cairo.MeshPattern()
    for k, (left, colours) in enumerate([(20, ((0.9, 0.1, 0.1), (0.1, 0.7, 0.2), (0.1, 0.2, 0.9), (0.8, 0.7, 0))),
                                        (150, ((0.8, 0.7, 0), (0.6, 0.1, 0.6), (0.1, 0.6, 0.6), (0.1, 0.2, 0.9)))]):
        mesh.begin_patch()
        mesh.move_to(left, 20)
        mesh.curve_to(left + 40, 0, left + 90, 40, left + 130, 20)
        mesh.line_to(left + 130, 280)
        mesh.curve_to(left + 90, 300, left + 40, 260, left, 280)
        mesh.line_to(left, 20)
        for corner, colour in enumerate(colours):
            mesh.set_corner_color_rgb(corner, *colour)
        mesh.end_patch()
    cr.set_source(mesh)
    cr.paint()
    surface.finish()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--tiny", type=int, default=100000)
    parser.add_argument("--seed", action="store_true")
    parser.add_argument("--shading-seed", action="store_true")
    options = parser.parse_args()
    if options.seed:
        make_seed(options.out)
        return 0
    if options.shading_seed:
        make_shadings(options.out)
        return 0
    os.makedirs(options.out, exist_ok=True)
    make_poster(os.path.join(options.out, "poster.pdf"))
    make_strips(os.path.join(options.out, "strips.pdf"))
    make_tiny(os.path.join(options.out, "tiny.pdf"), options.tiny)
    make_huge(os.path.join(options.out, "huge.pdf"))
    make_shadings(os.path.join(options.out, "shadings.pdf"))
    make_panels(os.path.join(options.out, "panels.pdf"))
    make_mesh(os.path.join(options.out, "mesh.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
