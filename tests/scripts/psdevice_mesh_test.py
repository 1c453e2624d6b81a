#!/usr/bin/python3
"""Mesh shadings through the PostScript device (ps-export): a mesh of many
triangles or patches takes no more room than an image of its area, and
still paints what the page paints; a small mesh keeps its flat fills. At
level 3 a large mesh is written as a shading (shfill), at the other levels
as an image.

  lattice   a type 5 lattice of 100,352 triangles over 500 x 700 points
  fan       a type 4 mesh of 20,000 triangles forming one large triangle:
            the rest of its box stays unpainted
  patches   pycairo's MeshPattern of 60 x 60 Coons patches (type 6)
  small     a type 4 mesh of two triangles

Each is written at level 1, 2, 3 and 2 with separations; every document
passes check_dsc.py; a large mesh's document is at most the size of its
area as an 8-bit image at 150 dpi (in base 85) plus the fixed part of a
document, and writes no flat fills; at levels 2 and 3 the test-side
evaluator (ps_eval.py) renders it like mutool renders the PDF.

  psdevice_mesh_test.py --ps-export PATH
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_dsc  # noqa: E402
import oracle_check  # noqa: E402
from make_hostile_graphics_fixtures import write_pdf  # noqa: E402

LEVELS = ["level1", "level2", "level2sep", "level3"]
# Bytes of a document without the mesh: procedure set, set-up, page.
FIXED_PART = 64 * 1024
MESH_DPI = 150
# Mean difference per channel against mutool, and the share of pixels that
# differ by more than 32.
MEAN_TOLERANCE = 2.0
FAR_SHARE = 0.01


def write_page(path, shading, width=612, height=792):
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Shading << /S 5 0 R >> "
                     b">> /Contents 4 0 R >>" % (width, height),
                     b"<< /Length 5 >>\nstream\n/S sh\nendstream", shading])


def mesh_stream(entries, data):
    z = zlib.compress(bytes(data))
    return (b"<< " + entries + b" /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
            b"/Filter /FlateDecode /Length %d >>\nstream\n" % len(z) + z + b"\nendstream")


def make_lattice(path, cells=224):
    """(cells + 1)^2 vertices over 50..550 x 50..750: 2 cells^2 triangles."""
    data = bytearray()
    for r in range(cells + 1):
        for c in range(cells + 1):
            data += struct.pack(">HHBBB", c * 65535 // cells, r * 65535 // cells, c * 255 // cells,
                                r * 255 // cells, (c * 7 + r * 13) % 256)
    write_page(path, mesh_stream(b"/ShadingType 5 /VerticesPerRow %d /Decode [50 550 50 750 0 1 0 1 0 1]"
                                % (cells + 1), data))
    return (500, 700)


def make_fan(path, rows=100):
    """Strips of triangles filling the triangle (50,50) (550,50) (50,750):
    rows^2 * 2 triangles, each row one strip (flags 0 0 0 then 1...)."""
    data = bytearray()

    def vertex(flag, u, v):
        x = int(u * 65535)
        y = int(v * 65535)
        data.extend(struct.pack(">BHHBBB", flag, x, y, int(255 * u), int(255 * v), 128))

    for r in range(rows):
        v0, v1 = r / rows, (r + 1) / rows
        cols = rows - r
        # Along the row: lower points at v0, upper at v1, zigzag.
        points = []
        for c in range(cols + 1):
            points.append((c / rows, v0))
            if c < cols:
                points.append((c / rows, v1))
        for i, (u, v) in enumerate(points):
            vertex(0 if i < 3 else 1, u, v)
    write_page(path, mesh_stream(b"/ShadingType 4 /BitsPerFlag 8 /Decode [50 550 50 750 0 1 0 1 0 1]", data))
    return (500, 700)


def make_small(path):
    data = bytearray()
    for flag, x, y, rgb in ((0, 0, 0, (255, 0, 0)), (0, 65535, 0, (0, 255, 0)), (0, 0, 65535, (0, 0, 255)),
                            (1, 65535, 65535, (255, 255, 0))):
        data += struct.pack(">BHHBBB", flag, x, y, *rgb)
    write_page(path, mesh_stream(b"/ShadingType 4 /BitsPerFlag 8 /Decode [100 300 100 300 0 1 0 1 0 1]", data))
    return (200, 200)


def make_patches(path, n=60):
    """pycairo: a 500 x 700 point MeshPattern of n x n Coons patches."""
    import cairo
    surface = cairo.PDFSurface(path, 612, 792)
    ctx = cairo.Context(surface)
    mesh = cairo.MeshPattern()
    w, h = 500.0 / n, 700.0 / n
    for i in range(n):
        for j in range(n):
            x, y = 56 + j * w, 46 + i * h
            mesh.begin_patch()
            mesh.move_to(x, y)
            mesh.curve_to(x + w / 3, y, x + 2 * w / 3, y, x + w, y)
            mesh.line_to(x + w, y + h)
            mesh.line_to(x, y + h)
            mesh.line_to(x, y)
            for k, (a, b) in enumerate(((i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j))):
                mesh.set_corner_color_rgb(k, b / n, a / n, ((a + b) % 7) / 6.0)
            mesh.end_patch()
    ctx.set_source(mesh)
    ctx.paint()
    surface.finish()
    return (500, 700)


CASES = [("lattice", make_lattice, True), ("fan", make_fan, True), ("patches", make_patches, True),
         ("small", make_small, False)]


def image_bound(size):
    w = size[0] * MESH_DPI / 72.0 + 1
    h = size[1] * MESH_DPI / 72.0 + 1
    # Four components at most (DeviceCMYK at the separation levels), base 85.
    return int(w * h * 4 * 1.25) + FIXED_PART


def compare(pdf, ps, work, label):
    import ps_eval
    from PIL import Image, ImageChops
    with open(ps, "rb") as f:
        interp = ps_eval.evaluate(f.read())
    ours = os.path.join(work, label + "-ours.png")
    theirs = os.path.join(work, label + "-mutool.png")
    ps_eval.render(interp.pages[0], 612, 792).write_to_png(ours)
    subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", "72", "-o", theirs, pdf, "1"], check=True,
                   stderr=subprocess.DEVNULL)
    a = Image.open(ours).convert("RGB")
    b = Image.open(theirs).convert("RGB")
    diff = ImageChops.difference(a, b).convert("L").histogram()
    total = sum(diff)
    mean = sum(i * v for i, v in enumerate(diff)) / total
    far = sum(diff[33:]) / total
    if mean > MEAN_TOLERANCE or far > FAR_SHARE:
        return ["%s: rendering differs from mutool's (mean %.2f, %.2f %% far)" % (label, mean, 100 * far)]
    return []


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--ps-export", required=True)
    options = parser.parse_args()
    try:
        import cairo  # noqa: F401
        import PIL  # noqa: F401
    except ImportError as error:
        return oracle_check.missing("a module of the test is missing: %s" % error)
    if subprocess.run(["which", "mutool"], stdout=subprocess.DEVNULL).returncode != 0:
        return oracle_check.missing("mutool is not installed")
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for name, make, large in CASES:
            pdf = os.path.join(work, name + ".pdf")
            size = make(pdf)
            for level in LEVELS:
                cfg = os.path.join(work, "cfg-" + level)
                with open(cfg, "w") as f:
                    f.write("psLevel %s\n" % level)
                ps = os.path.join(work, "%s-%s.ps" % (name, level))
                label = "%s-%s" % (name, level)
                done = subprocess.run([options.ps_export, "-cfg", cfg, pdf, ps], stderr=subprocess.PIPE,
                                      timeout=280)
                if done.returncode != 0:
                    faults.append("%s: ps-export exit status %d: %s" % (
                        label, done.returncode, done.stderr.decode(errors="replace")[-500:]))
                    continue
                with open(ps, "rb") as f:
                    text = f.read().decode("latin-1")
                faults += ["%s: %s" % (label, fault) for fault in check_dsc.check(text, "ps")]
                fills = text.count("\nf\n")
                print("%s: %d bytes, %d flat fills" % (label, len(text), fills))
                if large:
                    if len(text) > image_bound(size):
                        faults.append("%s: %d bytes, more than an image of the mesh's area (%d)" % (
                            label, len(text), image_bound(size)))
                    if fills:
                        faults.append("%s: %d flat fills written for a large mesh" % (label, fills))
                    # Level 3 paints the mesh as a shading, the others as an
                    # image.
                    shaded = "] >> shfill\n" in text
                    if shaded != (level == "level3"):
                        faults.append("%s: the mesh is %s a shading" % (label, "written as" if shaded else "not"))
                    if level in ("level2", "level3"):
                        faults += compare(pdf, ps, work, label)
                elif fills == 0 or "pdfIm" in text.split("%%EndSetup")[-1]:
                    faults.append("%s: a small mesh is not written as its flat fills" % label)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
