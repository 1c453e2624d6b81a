#!/usr/bin/python3
"""Dashed lines, capped lines and dots on slides, against mutool's rendering.

  dashed_lines_test.py --pdf2pptx PATH

Pages made here: one drawn by pycairo (dashes with butt, round and square
caps, a dotted line of dashes of no length, a pattern with a phase, solid
lines with each cap) and one written as PDF operators through pikepdf
(phases inside a dash and inside a gap, an odd dash array, a pattern
under a scaled matrix, dots made by lines of no length with round caps,
alone, in a row and after a line, and with square caps, which paint
nothing, a dashed box and a dashed slanted line), and one of round- and
square-cap dashes and dots whose phase falls inside a gap, through
pikepdf too, and one of dots stroked one by one (apart, and overlapping
each other like overlapping dots in one path, and piled up), and two of
dashes and dots under matrices that scale x and y differently, and one
of dashed and dotted circles under them. pdf2pptx
converts each;
the slide's freeforms are drawn here with pycairo as DrawingML defines
them (the outline's width, its cap, a:prstDash or a:custDash in widths of
the line, filled dot freeforms) over the slide's pictures, and compared
with `mutool draw -r 72`: a pixel is ink when a channel is below 224; at
least MIN_RECALL of the page's ink must have slide ink within REACH pixels
and MIN_PRECISION of the slide's ink page ink within REACH pixels, and
MIN_CORE_RECALL of the pixels inside the page's ink (all eight neighbours
ink too) must be slide ink themselves: a freeform is filled by the even-odd
rule, as readers fill it, and where two of its circles overlap it leaves a
hole, which REACH would hide. Every
dashed stroke of the page must be written with its dash (no freeform of a
dashed page is solid but the solid lines). The dots of the dot page share
a few freeforms, not one each.

Exits 77 (skipped) when mutool, pycairo, pikepdf, numpy, lxml or PIL is
missing, 1 under CI=true.
"""
import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle_check  # noqa: E402

try:
    import cairo
    import numpy
    import pikepdf
    from lxml import etree
    from PIL import Image

    from slide_shapes import EMU, NS  # reads the slides with lxml
except ImportError as e:
    sys.exit(oracle_check.missing("python module %s is not installed" % e.name))

MIN_RECALL = 0.97
MIN_PRECISION = 0.97
MIN_CORE_RECALL = 0.99
REACH = 2
INK_BELOW = 224
W, H = 400, 300
# The presets in widths of the line, on and off.
PRESETS = {"sysDot": [1, 1], "sysDash": [3, 1], "dot": [1, 3], "dash": [4, 3], "lgDash": [8, 3],
           "sysDashDot": [3, 1, 1, 1], "dashDot": [4, 3, 1, 3], "lgDashDot": [8, 3, 1, 3],
           "sysDashDotDot": [3, 1, 1, 1, 1, 1], "lgDashDotDot": [8, 3, 1, 3, 1, 3]}
CAPS = {"flat": cairo.LINE_CAP_BUTT, "rnd": cairo.LINE_CAP_ROUND, "sq": cairo.LINE_CAP_SQUARE}


def make_cairo(path):
    s = cairo.PDFSurface(path, W, H)
    c = cairo.Context(s)
    c.set_source_rgb(0, 0, 0)
    c.set_line_width(8)
    for i, (dash, offset, cap) in enumerate((([20, 10], 0, cairo.LINE_CAP_BUTT), ([0, 16], 0, cairo.LINE_CAP_ROUND),
                                             ([30, 10, 5, 10], 0, cairo.LINE_CAP_SQUARE),
                                             ([12, 6], 4, cairo.LINE_CAP_ROUND))):
        c.set_dash(dash, offset)
        c.set_line_cap(cap)
        c.move_to(30, 30 + 35 * i)
        c.line_to(370, 30 + 35 * i)
        c.stroke()
    c.set_dash([])
    c.set_line_width(16)
    for i, cap in enumerate((cairo.LINE_CAP_BUTT, cairo.LINE_CAP_ROUND, cairo.LINE_CAP_SQUARE)):
        c.set_line_cap(cap)
        c.move_to(60, 190 + 30 * i)
        c.line_to(200, 190 + 30 * i)
        c.stroke()
    s.finish()


def make_operators(path):
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(W, H))
    ops = [
        "0 0 0.6 RG 6 w",
        # Phases inside a dash and inside a gap, with flat caps.
        "0 J [18 6] 9 d 30 270 m 370 270 l S",
        "0 J [18 6] 20 d 30 250 m 370 250 l S",
        # An odd array runs twice, on and off swapped; round caps.
        "1 J [10 4 2] 0 d 30 230 m 370 230 l S",
        # Under a matrix that halves everything: lengths scale with the width.
        "q 0.5 0 0 0.5 15 0 cm 0 J 12 w [24 12] 0 d 30 420 m 710 420 l S Q",
        # A dashed box and a dashed slanted line.
        "0.6 0 0 RG 2 w 0 J [5 3] 0 d 40 60 120 80 re S 200 60 m 360 140 l S",
        # Dots: lines of no length with round caps, alone, in a row in one
        # path and after a line in the same path; with square caps, nothing.
        "0 g 0 G [] 0 d 12 w 1 J 250 40 m 250 40 l S 2 J 310 40 m 310 40 l S",
        "1 J 8 w 40 20 m 40 20 l 60 20 m 60 20 l 80 20 m 80 20 l 100 20 m 100 20 l S",
        "4 w 150 20 m 190 20 l 200 20 m 200 20 l S",
    ]
    page.Contents = pdf.make_stream(("\n".join(ops)).encode())
    pdf.save(path)


def make_gap_phases(path):
    """Round and square caps with the phase inside a gap: each line starts
    with the rest of that gap, its first dash (or dot) no sooner."""
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(W, H))
    ops = [
        "0 0 0.6 RG 4 w",
        "1 J [10 20] 15 d 30 270 m 370 270 l S",
        "2 J [10 20] 15 d 30 245 m 370 245 l S",
        "2 J [8 6 2 6] 10 d 30 220 m 370 220 l S",
        # Dots of round caps, half a period along.
        "1 J [0 12] 6 d 30 195 m 370 195 l S",
        # A gap across a corner, and two subpaths that each restart.
        "1 J [10 20] 25 d 30 170 m 40 170 l 40 100 l S",
        "2 J [10 20] 15 d 100 150 m 370 150 l 100 120 m 370 120 l S",
        # A slanted line.
        "1 J [10 20] 15 d 60 40 m 360 90 l S",
    ]
    page.Contents = pdf.make_stream(("\n".join(ops)).encode())
    pdf.save(path)


def make_dot_strokes(path):
    """Dots stroked one by one, as lines of no length and as closed
    subpaths of one point, overlapping dots in one path and stroked one by
    one, and a pile of dots each a little beside the last."""
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(W, H))
    ops = ["0 0 0.6 RG 6 w 1 J"]
    ops += ["%d 270 m %d 270 l S" % (30 + 18 * k, 30 + 18 * k) for k in range(20)]
    ops += ["%d 245 m %d 245 l s" % (30 + 18 * k, 30 + 18 * k) for k in range(20)]
    ops += ["8 w " + " ".join("%d 220 m %d 220 l" % (30 + 5 * k, 30 + 5 * k) for k in range(40)) + " S"]
    ops += ["%d 195 m %d 195 l S" % (30 + 5 * k, 30 + 5 * k) for k in range(40)]
    ops += ["%.1f 120 m %.1f 120 l S" % (200 + 0.5 * k, 200 + 0.5 * k) for k in range(10)]
    page.Contents = pdf.make_stream(("\n".join(ops)).encode())
    pdf.save(path)


def make_stretched(path, wide):
    """Dashes and dots under a matrix that doubles x and halves y (wide) or
    halves x and doubles y: dashes are longer, and lines thinner, along the
    doubled axis, and round dots are ellipses. Butt, round and square caps
    along x and y, a dashed box, a slanted row of dots and dots of solid
    subpaths."""
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(W, H))
    if wide:
        ops = ["0 0 0.6 RG q 2 0 0 0.5 0 0 cm 6 w",
               "0 J [12 8] 0 d 15 560 m 185 560 l S",
               "1 J [12 8] 3 d 15 500 m 185 500 l S",
               "1 J [0 14] 0 d 15 440 m 185 440 l S",
               "0 J [12 8] 0 d 20 60 m 20 400 l S",
               "1 J [0 14] 0 d 50 60 m 50 400 l S",
               "0 J [12 6] 0 d 80 80 60 200 re S",
               "1 J [0 16] 0 d 150 80 m 190 380 l S Q"]
    else:
        ops = ["0.6 0 0 RG q 0.5 0 0 2 0 0 cm 6 w",
               "0 J [12 8] 0 d 40 140 m 760 140 l S",
               "1 J [0 14] 0 d 40 125 m 760 125 l S",
               "2 J [10 12] 0 d 40 110 m 760 110 l S",
               "0 J [12 8] 0 d 100 10 m 100 90 l S",
               "1 J [0 14] 0 d 160 10 m 160 90 l S",
               "1 J [] 0 d 300 40 m 300 40 l 340 40 m 340 40 l 380 40 m 380 40 l S",
               "0 J [12 6] 0 d 450 20 300 50 re S Q"]
    page.Contents = pdf.make_stream(("\n".join(ops)).encode())
    pdf.save(path)


def make_stretched_curves(path):
    """Dashed and dotted circles under the wide and the tall matrix: curved
    strokes, drawn as pictures, stretched as the page stretches them."""
    k = 0.5523

    def circle(cx, cy, r):
        quarter = [(r, 0, r, k * r, k * r, r, 0, r), (0, r, -k * r, r, -r, k * r, -r, 0),
                   (-r, 0, -r, -k * r, -k * r, -r, 0, -r), (0, -r, k * r, -r, r, -k * r, r, 0)]
        ops = ["%g %g m" % (cx + r, cy)]
        for q in quarter:
            ops.append("%g %g %g %g %g %g c" % (cx + q[2], cy + q[3], cx + q[4], cy + q[5], cx + q[6], cy + q[7]))
        return " ".join(ops) + " S"

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(W, H))
    ops = ["0 0 0.6 RG q 2 0 0 0.5 0 0 cm 8 w 0 J [16 10] 0 d", circle(50, 300, 40), "1 J [0 20] 0 d",
           circle(140, 300, 40), "Q q 0.5 0 0 2 0 0 cm 8 w 0 J [16 10] 0 d", circle(200, 40, 30),
           "1 J [0 20] 0 d", circle(600, 40, 30), "Q"]
    page.Contents = pdf.make_stream(("\n".join(ops)).encode())
    pdf.save(path)


# Each page, the function that makes it, the freeforms that must be written
# with a dash, and the most freeforms it may take (None: any number): the
# dots of strokes painted one after another share freeforms. Under a
# stretching matrix the dashes are laid on the slide one by one.
CASES = [("cairo-dashes.pdf", make_cairo, 4, None), ("operator-dashes.pdf", make_operators, 6, None),
         ("gap-phases.pdf", make_gap_phases, 7, None), ("dot-strokes.pdf", make_dot_strokes, 0, 14),
         ("stretched-wide.pdf", lambda path: make_stretched(path, True), 0, None),
         ("stretched-tall.pdf", lambda path: make_stretched(path, False), 0, None),
         ("stretched-curves.pdf", make_stretched_curves, 0, None)]


def mutool_ink(pdf, work):
    out = os.path.join(work, os.path.basename(pdf) + ".png")
    subprocess.run(["mutool", "draw", "-q", "-r", "72", "-o", out, pdf, "1"], check=True, capture_output=True)
    return ink(Image.open(out))


def ink(image):
    return numpy.asarray(image.convert("RGB")).min(axis=2) < INK_BELOW


def slide_shapes(package):
    """The pictures (box, RGBA image) and custGeom shapes of slide 1."""
    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
        rels = {}
        for r in etree.fromstring(z.read("ppt/slides/_rels/slide1.xml.rels")).findall("rel:Relationship", NS):
            rels[r.get("Id")] = r.get("Target")
        pictures, shapes = [], []
        for pic in root.iter("{%s}pic" % NS["p"]):
            name = "ppt/" + rels[pic.find(".//a:blip", NS).get("{%s}embed" % NS["r"])].replace("../", "")
            pictures.append((box_of(pic.find("p:spPr/a:xfrm", NS)), Image.open(io.BytesIO(z.read(name))).convert("RGBA")))
        for sp in root.iter("{%s}sp" % NS["p"]):
            if sp.find("p:spPr/a:custGeom", NS) is not None:
                shapes.append(sp)
    return pictures, shapes


def box_of(xfrm):
    off, ext = xfrm.find("a:off", NS), xfrm.find("a:ext", NS)
    x, y = int(off.get("x")) / EMU, int(off.get("y")) / EMU
    return [x, y, int(ext.get("cx")) / EMU, int(ext.get("cy")) / EMU]


def colour(fill):
    rgb = fill.find("a:srgbClr", NS)
    value = int(rgb.get("val"), 16)
    alpha = rgb.find("a:alpha", NS)
    return ((value >> 16) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0,
            1.0 if alpha is None else int(alpha.get("val")) / 100000.0)


def draw_shape(c, sp):
    """One custGeom shape as DrawingML defines it."""
    x, y, cx, cy = box_of(sp.find("p:spPr/a:xfrm", NS))
    path = sp.find("p:spPr/a:custGeom/a:pathLst/a:path", NS)
    pw, ph = int(path.get("w")), int(path.get("h"))

    def at(pt):
        return (x + (int(pt.get("x")) * cx / pw if pw else 0), y + (int(pt.get("y")) * cy / ph if ph else 0))

    c.new_path()
    for step in path:
        tag = etree.QName(step).localname
        points = [at(p) for p in step.findall("a:pt", NS)]
        if tag == "moveTo":
            c.move_to(*points[0])
        elif tag == "lnTo":
            c.line_to(*points[0])
        elif tag == "cubicBezTo":
            c.curve_to(*points[0], *points[1], *points[2])
        elif tag == "close":
            c.close_path()
    fill = sp.find("p:spPr/a:solidFill", NS)
    if fill is not None:
        # Readers fill a freeform's subpaths by the even-odd rule: where
        # two overlap, they leave a hole.
        c.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        c.set_source_rgba(*colour(fill))
        c.fill_preserve()
    ln = sp.find("p:spPr/a:ln", NS)
    line_fill = ln.find("a:solidFill", NS) if ln is not None else None
    if line_fill is None:
        return
    width = int(ln.get("w", "0")) / EMU
    c.set_line_width(width if width > 0 else 0.75)
    c.set_line_cap(CAPS[ln.get("cap", "flat")])
    c.set_line_join(cairo.LINE_JOIN_MITER)
    lengths = []
    preset = ln.find("a:prstDash", NS)
    if preset is not None and preset.get("val") != "solid":
        lengths = PRESETS[preset.get("val")]
    custom = ln.find("a:custDash", NS)
    if custom is not None:
        for ds in custom.findall("a:ds", NS):
            lengths += [int(ds.get("d")) / 100000.0, int(ds.get("sp")) / 100000.0]
    unit = width if width > 0 else 0.75
    c.set_dash([v * unit for v in lengths] if lengths and sum(lengths) > 0 else [])
    c.set_source_rgba(*colour(line_fill))
    c.stroke()


def slide_ink(package, size):
    pictures, shapes = slide_shapes(package)
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, size[0], size[1])
    c = cairo.Context(surface)
    c.set_source_rgb(1, 1, 1)
    c.paint()
    canvas = Image.frombuffer("RGBA", size, bytes(surface.get_data()), "raw", "BGRA", 0, 1).convert("RGB")
    for (x, y, w, h), image in pictures:
        image = image.resize((max(1, round(w)), max(1, round(h))))
        canvas.paste(image, (round(x), round(y)), image)
    data = io.BytesIO()
    canvas.save(data, "PNG")
    data.seek(0)
    surface = cairo.ImageSurface.create_from_png(data)
    c = cairo.Context(surface)
    for sp in shapes:
        draw_shape(c, sp)
    surface.flush()
    image = Image.frombuffer("RGBA", size, bytes(surface.get_data()), "raw", "BGRA", surface.get_stride(), 1)
    return ink(image), shapes


def near(mask):
    h, w = mask.shape
    padded = numpy.zeros((h + 2 * REACH, w + 2 * REACH), dtype=bool)
    padded[REACH:REACH + h, REACH:REACH + w] = mask
    out = numpy.zeros_like(mask)
    for dy in range(2 * REACH + 1):
        for dx in range(2 * REACH + 1):
            out |= padded[dy:dy + h, dx:dx + w]
    return out


def inside(mask):
    """The ink pixels whose eight neighbours are ink too."""
    h, w = mask.shape
    padded = numpy.zeros((h + 2, w + 2), dtype=bool)
    padded[1:h + 1, 1:w + 1] = mask
    out = mask.copy()
    for dy in range(3):
        for dx in range(3):
            out &= padded[dy:dy + h, dx:dx + w]
    return out


def check(name, pdf, package, dashed, most, work):
    faults = []
    page = mutool_ink(pdf, work)
    slide, shapes = slide_ink(package, (page.shape[1], page.shape[0]))
    recall = (page & near(slide)).sum() / max(1, page.sum())
    precision = (slide & near(page)).sum() / max(1, slide.sum())
    core = inside(page)
    core_recall = (core & slide).sum() / max(1, core.sum())
    print("%s: ink recall %.3f, precision %.3f, inside the ink %.3f" % (name, recall, precision, core_recall))
    if core_recall < MIN_CORE_RECALL:
        faults.append("%s: %.3f of the pixels inside the page's ink are slide ink, below %.2f (holes)" %
                      (name, core_recall, MIN_CORE_RECALL))
    if recall < MIN_RECALL:
        faults.append("%s: ink recall %.3f below %.2f" % (name, recall, MIN_RECALL))
    if precision < MIN_PRECISION:
        faults.append("%s: ink precision %.3f below %.2f" % (name, precision, MIN_PRECISION))
    written = sum(1 for sp in shapes if sp.find("p:spPr/a:ln/a:custDash", NS) is not None or
                  sp.find("p:spPr/a:ln/a:prstDash[@val!='solid']", NS) is not None)
    if written < dashed:
        faults.append("%s: %d freeforms written with a dash, expected %d" % (name, written, dashed))
    if most is not None and len(shapes) > most:
        faults.append("%s: %d freeforms, expected at most %d" % (name, len(shapes), most))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    options = parser.parse_args()
    if not shutil.which("mutool"):
        return oracle_check.missing("mutool is not installed")
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for name, make, dashed, most in CASES:
            pdf = os.path.join(work, name)
            make(pdf)
            package = os.path.join(work, name + ".pptx")
            subprocess.run([options.pdf2pptx, pdf, "-o", package], check=True, capture_output=True, timeout=300)
            faults += check(name, pdf, package, dashed, most, work)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
