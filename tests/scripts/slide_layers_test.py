#!/usr/bin/python3
"""Slides that keep what the page paints over what, on pages made here
(reportlab, pikepdf) against PyMuPDF's rendering:

  - rule-over-cover.pdf: "COVERED" under an opaque grey box, its black
    underline drawn before the box and a red 1-point rule drawn over the
    box along the word: the rule is a freeform, the underline is not; a
    word underlined in blue under a grey box and then a larger box: the
    underline is no freeform;
  - join-order.pdf: a wide red fill, a photo, a blue 80 x 50-point square,
    a wide green fill over the square's lower 30 points, an orange square:
    composed in the slide's order, the square's covered part shows green
    and its upper part blue;
  - small-shapes.pdf: filled shapes too small for a picture's minimum
    size (a round and a triangular marker 2.5 points across, a 160 x
    1.2-point triangle, a thin bar with a fifth corner): each shows on the
    slide at its place, in its colour;
  - see-through-*.pdf: a red and a blue square, a green curved fill and a
    rule, then a photo over the whole page at 30 % opacity (or through a
    soft mask of 70/255, or through a graphics state's soft mask of a grey
    of 0.3), or a transparency group over the whole page (at
    50 % opacity, or through a soft mask of a gradient's luminosity or of a
    disc's coverage): no opaque picture covers the page, a picture with an
    alpha channel does, each square keeps a picture of its own in its
    colour, and the slide composed shows what the page shows.

  /usr/bin/python3 tests/scripts/slide_layers_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from slide_graphics_test import image_xobject, slide_parts  # noqa: E402

# Pixels per point of the composed slide.
ZOOM = 4


# ---------------------------------------------------------------------------
# Composing the slide


def compose(package, size):
    """The slide's pictures and freeforms painted in the slide's order,
    back to front, on white, ZOOM pixels a point; size is the page's
    (width, height) in points."""
    from PIL import Image, ImageDraw

    pictures, freeforms, _ = slide_parts(package)
    slide = Image.new("RGBA", (size[0] * ZOOM, size[1] * ZOOM), (255, 255, 255, 255))
    draw = ImageDraw.Draw(slide)
    for shape in sorted(pictures + freeforms, key=lambda shape: shape["z"]):
        if "image" in shape:
            x0, y0, x1, y1 = (round(v * ZOOM) for v in shape["box"])
            image = shape["image"].resize((max(1, x1 - x0), max(1, y1 - y0)))
            slide.alpha_composite(image, (x0, y0))
            continue
        colour = tuple(int(shape["colour"][i:i + 2], 16) for i in (0, 2, 4))
        for piece in shape["pieces"]:
            draw.line([(x * ZOOM, y * ZOOM) for x, y in piece], fill=colour,
                      width=max(1, round(shape["width"] * ZOOM)))
    return slide.convert("RGB")


def colour_in(image, box, want, tolerance=60):
    """Whether a pixel of image within box (points, top-down) is near want."""
    x0, y0, x1, y1 = (int(round(v * ZOOM)) for v in box)
    for y in range(max(0, y0), min(image.height, y1 + 1)):
        for x in range(max(0, x0), min(image.width, x1 + 1)):
            if all(abs(a - b) <= tolerance for a, b in zip(image.getpixel((x, y)), want)):
                return True
    return False


# ---------------------------------------------------------------------------
# Fixtures and checks

RULE_Y = 600  # the red rule's height, PDF space


def make_rule_over_cover(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 800))
    c.setFont("Helvetica", 24)
    c.drawString(100, 592, "COVERED")
    c.setLineWidth(1)
    c.setStrokeColorRGB(0, 0, 0)
    c.line(100, 589, 200, 589)
    c.setFillColorRGB(0.6, 0.6, 0.6)
    c.rect(90, 580, 130, 40, stroke=0, fill=1)
    c.setStrokeColorRGB(1, 0, 0)
    c.line(100, RULE_Y, 200, RULE_Y)
    # A second word, underlined in blue, under a grey box and then under a
    # larger box: the later box is no rule, the underline stays under both.
    c.drawString(100, 392, "SHUT")
    c.setStrokeColorRGB(0, 0, 1)
    c.line(100, 389, 160, 389)
    c.setFillColorRGB(0.6, 0.6, 0.6)
    c.rect(90, 380, 130, 40, stroke=0, fill=1)
    c.setFillColorRGB(0.8, 0.8, 0.5)
    c.rect(80, 370, 150, 60, stroke=0, fill=1)
    c.save()


def check_rule_over_cover(pdf, package):
    _, freeforms, _ = slide_parts(package)
    faults = []
    red = [f for f in freeforms if f["colour"].upper() == "FF0000"]
    y = 800 - RULE_Y
    if not any(abs(f["box"][1] - y) <= 1 and abs(f["box"][0] - 100) <= 1 and abs(f["box"][2] - 200) <= 1
               for f in red):
        faults.append("rule-over-cover.pdf: no red freeform along the word at y=%g among %r"
                      % (y, [(f["colour"], f["box"]) for f in freeforms]))
    for colour, what in (("000000", "the underline under the grey box"),
                         ("0000FF", "the underline under two boxes")):
        if any(f["colour"].upper() == colour for f in freeforms):
            faults.append("rule-over-cover.pdf: %s is a freeform" % what)
    return faults


# Boxes in PDF space (x, y, w, h).
JOIN_RED = (20, 400, 1400, 150)
JOIN_PHOTO = (60, 420, 100, 80)
JOIN_BLUE = (300, 450, 80, 50)
JOIN_GREEN = (20, 300, 1400, 180)  # up to 480: the blue square's lower 30 points
JOIN_ORANGE = (600, 420, 60, 60)


def make_join_order(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(1500, 700))
    photo = pdf.make_stream(bytes(v for y in range(16) for x in range(16)
                                  for v in (x * 16, y * 16, 128)))
    photo.Type = pikepdf.Name.XObject
    photo.Subtype = pikepdf.Name.Image
    photo.Width = photo.Height = 16
    photo.ColorSpace = pikepdf.Name.DeviceRGB
    photo.BitsPerComponent = 8
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(P=photo))
    ops = ["1 0 0 rg %g %g %g %g re f" % JOIN_RED,
           "q %g 0 0 %g %g %g cm /P Do Q" % (JOIN_PHOTO[2], JOIN_PHOTO[3], JOIN_PHOTO[0], JOIN_PHOTO[1]),
           "0 0 1 rg %g %g %g %g re f" % JOIN_BLUE,
           "0 0.8 0 rg %g %g %g %g re f" % JOIN_GREEN,
           "1 0.6 0 rg %g %g %g %g re f" % JOIN_ORANGE]
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


def check_join_order(pdf, package):
    slide = compose(package, (1500, 700))
    x, y, w, h = JOIN_BLUE
    top = 700 - y - h
    faults = []
    # Inside the square, away from its edges: the upper 20 points blue, the
    # lower 30 green.
    for what, box, want in (("upper part", (x + 10, top + 5, x + w - 10, top + 15), (0, 0, 255)),
                            ("covered part", (x + 10, top + 30, x + w - 10, top + 45), (0, 204, 0))):
        x0, y0, x1, y1 = (round(v * ZOOM) for v in box)
        wrong = sum(1 for py in range(y0, y1, 4) for px in range(x0, x1, 4)
                    if not all(abs(a - b) <= 40 for a, b in zip(slide.getpixel((px, py)), want)))
        if wrong:
            faults.append("join-order.pdf: the blue square's %s is not %r in %d samples" % (what, want, wrong))
    return faults


# The shapes: PDF operators, colour (0-255) and box (x0, y0, x1, y1, PDF space).
def marker_circle(cx, cy, r):
    k = 0.5523 * r
    return ("%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c f"
            % (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r,
               cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))


SMALL_SHAPES = [
    ("round marker", "1 0 0 rg " + marker_circle(50, 350, 1.25), (255, 0, 0), (48.75, 348.75, 51.25, 351.25)),
    ("triangle marker", "1 0.5 0 rg 200 348.75 m 202.5 348.75 l 201.25 351.25 l h f", (255, 128, 0),
     (200, 348.75, 202.5, 351.25)),
    ("thin triangle", "0 0.5 0 rg 20 300 m 180 300 l 20 301.2 l h f", (0, 128, 0), (20, 300, 180, 301.2)),
    ("five-point bar", "0.5 0 0.5 rg 20 250 m 100 250 l 180 250.2 l 180 251.2 l 20 251.2 l h f",
     (128, 0, 128), (20, 250, 180, 251.2)),
]


def make_small_shapes(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(400, 400))
    page.Contents = pdf.make_stream(" ".join(s[1] for s in SMALL_SHAPES).encode())
    pdf.save(path)


def check_small_shapes(pdf, package):
    slide = compose(package, (400, 400))
    faults = []
    for what, _, colour, (x0, y0, x1, y1) in SMALL_SHAPES:
        # Within half a point of the shape's box, in a colour near its own
        # (antialiased edges of a small shape are paler).
        box = (x0 - 0.5, 400 - y1 - 0.5, x1 + 0.5, 400 - y0 + 0.5)
        if not colour_in(slide, box, colour, 90):
            faults.append("small-shapes.pdf: the %s does not show at %r" % (what, box))
    return faults


# Headings (text, render mode, fill, stroke, PDF baseline): white letters
# with a black outline in one go, letters only outlined, and a heading
# stroked in black and then filled in white at the same place.
OUTLINED = [
    ("OUTLINED", 2, (1, 1, 1), (0, 0, 0), 700),
    ("HOLLOW", 1, (1, 1, 1), (0.8, 0, 0), 600),
]
TWICE = ("TWICE", 500)


def make_outlined_text(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 800))
    c.setLineWidth(1.5)
    # Each heading in a saved state: the render mode outlasts BT and ET.
    for text, mode, fill, stroke, y in OUTLINED:
        c.saveState()
        t = c.beginText(40, y)
        t.setFont("Helvetica-Bold", 36)
        t.setTextRenderMode(mode)
        c.setFillColorRGB(*fill)
        c.setStrokeColorRGB(*stroke)
        t.textOut(text)
        c.drawText(t)
        c.restoreState()
    for mode, fill in ((1, (1, 1, 1)), (0, (1, 1, 1))):
        c.saveState()
        t = c.beginText(40, TWICE[1])
        t.setFont("Helvetica-Bold", 36)
        t.setTextRenderMode(mode)
        c.setFillColorRGB(*fill)
        c.setStrokeColorRGB(0, 0, 0)
        t.textOut(TWICE[0])
        c.drawText(t)
        c.restoreState()
    c.save()


def text_runs(package):
    """(text, rPr element) of every run of slide 1."""
    import zipfile
    from lxml import etree

    ns = {"a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    return [(r.findtext("a:t", namespaces=ns), r.find("a:rPr", ns)) for r in root.iter("{%s}r" % ns["a"])], ns


def check_outlined_text(pdf, package):
    runs, ns = text_runs(package)
    faults = []
    want = [(text, fill if mode != 1 else None, stroke) for text, mode, fill, stroke, _ in OUTLINED]
    want.append((TWICE[0], (1, 1, 1), (0, 0, 0)))
    for text, fill, stroke in want:
        found = [p for t, p in runs if t and text in t]
        if not found:
            faults.append("outlined-text.pdf: no run of %r" % text)
            continue
        rpr = found[0]
        hex_of = lambda rgb: "%02X%02X%02X" % tuple(round(v * 255) for v in rgb)
        line = rpr.find("a:ln", ns)
        colour = None if line is None else line.find("a:solidFill/a:srgbClr", ns)
        if colour is None or colour.get("val").upper() != hex_of(stroke):
            faults.append("outlined-text.pdf: %r has no %s outline" % (text, hex_of(stroke)))
        elif abs(int(line.get("w")) / 12700.0 - 1.5) > 0.1:
            faults.append("outlined-text.pdf: %r's outline is %s EMU wide, not 1.5 points" % (text, line.get("w")))
        # The outline comes first in the run's properties, then the fill.
        filling = rpr.find("a:solidFill/a:srgbClr", ns)
        if fill is None:
            if rpr.find("a:noFill", ns) is None:
                faults.append("outlined-text.pdf: %r, only outlined on the page, is filled" % text)
        elif filling is None or filling.get("val").upper() != hex_of(fill):
            faults.append("outlined-text.pdf: %r is not filled %s" % (text, hex_of(fill)))
        children = [c.tag.split("}")[1] for c in rpr]
        if "ln" in children and children.index("ln") != 0:
            faults.append("outlined-text.pdf: %r's outline is not the first of its properties: %r" % (text, children))
    return faults


# A gradient square and a radial glow over its corner (PDF space): the
# square's box, the glow's centre and radius.
SHADED_SQUARE = (100, 100, 250, 250)
GLOW = (240, 240, 60)


def make_shading_over_shading(path):
    from reportlab.lib.colors import Color
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(400, 400))
    x0, y0, x1, y1 = SHADED_SQUARE
    c.saveState()
    p = c.beginPath()
    p.rect(x0, y0, x1 - x0, y1 - y0)
    c.clipPath(p, stroke=0, fill=0)
    c.linearGradient(x0, y0, x1, y1, (Color(0, 0, 0.4), Color(0.2, 0.4, 0.9)), extend=False)
    c.restoreState()
    c.saveState()
    p = c.beginPath()
    p.circle(*GLOW)
    c.clipPath(p, stroke=0, fill=0)
    c.radialGradient(*GLOW, (Color(0.2, 0.9, 0.2), Color(1, 1, 1)), extend=False)
    c.restoreState()
    c.save()


def check_shading_over_shading(pdf, package):
    import fitz
    from PIL import Image

    pictures, _, _ = slide_parts(package)
    cx, cy, r = GLOW
    centre = (cx, 400 - cy)
    faults = []
    over = [p["box"] for p in pictures
            if p["box"][0] <= centre[0] <= p["box"][2] and p["box"][1] <= centre[1] <= p["box"][3]]
    if len(over) != 1:
        faults.append("shading-over-shading.pdf: %d pictures hold the glow's centre: %r" % (len(over), over))
    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(dpi=72, alpha=False)
    page = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    slide = compose(package, (400, 400)).resize(page.size, Image.BOX)
    # Within the glow, away from its rim, the slide shows the page's colours.
    inside = [(x, y) for y in range(int(centre[1] - r), int(centre[1] + r))
              for x in range(int(centre[0] - r), int(centre[0] + r))
              if (x + 0.5 - centre[0]) ** 2 + (y + 0.5 - centre[1]) ** 2 < (r - 3) ** 2]
    off = sum(1 for p in inside
              if max(abs(a - b) for a, b in zip(page.getpixel(p), slide.getpixel(p))) > 40)
    if off > len(inside) // 20:
        faults.append("shading-over-shading.pdf: %d of %d pixels of the glow differ from the page by more than 40"
                      % (off, len(inside)))
    return faults


# The shapes under a see-through photo: colour (0-255) and box (x0, y0, x1,
# y1, PDF space) of the squares, then the operators that paint them, a
# curved fill and a rule.
SEE_THROUGH_SQUARES = [((255, 0, 0), (100, 500, 300, 600)), ((0, 0, 255), (300, 200, 450, 350))]
SEE_THROUGH_SHAPES = (b"1 0 0 rg 100 500 200 100 re f 0 0 1 rg 300 200 150 150 re f "
                      b"0 0.6 0 rg 150 100 m 250 100 300 150 300 250 c 150 250 l h f "
                      b"0 g 2 w 50 700 m 550 700 l S ")


def make_see_through(path, how):
    """The shapes, then a 64 x 64 photo over the whole 612 x 792 page: at a
    fill opacity of 0.3 (how "opacity"), through a soft mask of 70/255 of
    its own ("soft-mask"), or through a graphics state's soft mask, the
    luminosity of a form that fills the page in a grey of 0.3 ("state")."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    w = h = 64
    photo = pdf.make_stream(bytes(v for y in range(h) for x in range(w) for v in (x * 4, y * 4, 160)))
    photo.Type = pikepdf.Name.XObject
    photo.Subtype = pikepdf.Name.Image
    photo.Width, photo.Height = w, h
    photo.ColorSpace = pikepdf.Name.DeviceRGB
    photo.BitsPerComponent = 8
    states = pikepdf.Dictionary()
    if how == "soft-mask":
        mask = pdf.make_stream(bytes([70]) * (w * h))
        mask.Type = pikepdf.Name.XObject
        mask.Subtype = pikepdf.Name.Image
        mask.Width, mask.Height = w, h
        mask.ColorSpace = pikepdf.Name.DeviceGray
        mask.BitsPerComponent = 8
        photo.SMask = mask
        draw = b"q 612 0 0 792 0 0 cm /P Do Q"
    elif how == "state":
        grey = pdf.make_stream(b"0.3 g 0 0 612 792 re f")
        grey.Type = pikepdf.Name.XObject
        grey.Subtype = pikepdf.Name.Form
        grey.BBox = [0, 0, 612, 792]
        grey.Group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceGray)
        states.T = pikepdf.Dictionary(SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name.Luminosity,
                                                               G=grey))
        draw = b"q /T gs 612 0 0 792 0 0 cm /P Do Q"
    else:
        states.T = pikepdf.Dictionary(ca=0.3, CA=0.3)
        draw = b"q /T gs 612 0 0 792 0 0 cm /P Do Q"
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(P=photo), ExtGState=states)
    page.Contents = pdf.make_stream(SEE_THROUGH_SHAPES + draw)
    pdf.save(path)


def make_see_through_group(path, kind):
    """The shapes, then a transparency group over the whole page (a yellow
    page-size fill and a purple band across it, which the group shows over
    the yellow, not through it) drawn at a fill opacity of 0.5 (kind
    "opacity"), through a soft mask of the luminosity of a black-to-white
    gradient across the page ("luminosity"), or through the coverage of a
    disc of radius 250 in the page's middle, filled at an opacity of 0.6
    ("alpha")."""
    import pikepdf

    def form(content, **entries):
        stream = pdf.make_stream(content)
        stream.Type = pikepdf.Name.XObject
        stream.Subtype = pikepdf.Name.Form
        stream.BBox = [0, 0, 612, 792]
        for key, value in entries.items():
            stream[pikepdf.Name("/" + key)] = value
        return stream

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    group = form(b"1 0.8 0 rg 0 0 612 792 re f 0.5 0 0.5 rg 50 300 512 200 re f",
                 Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency))
    if kind == "opacity":
        state = pikepdf.Dictionary(ca=0.5, CA=0.5)
    else:
        if kind == "luminosity":
            ramp = pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceGray, Coords=[0, 0, 612, 0],
                                      Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0], C1=[1], N=1),
                                      Extend=[True, True])
            shape = form(b"/S sh", Resources=pikepdf.Dictionary(Shading=pikepdf.Dictionary(S=ramp)),
                         Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceGray))
        else:
            k = 0.5523 * 250
            disc = ("/A gs 0 g 556 396 m 556 %.1f %.1f 646 306 646 c %.1f 646 56 %.1f 56 396 c 56 %.1f %.1f 146 306 146 c "
                    "%.1f 146 556 %.1f 556 396 c f" % (396 + k, 306 + k, 306 - k, 396 + k, 396 - k, 306 - k,
                                                      306 + k, 396 - k)).encode()
            shape = form(disc, Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency),
                         Resources=pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(A=pikepdf.Dictionary(ca=0.6))))
        subtype = pikepdf.Name.Luminosity if kind == "luminosity" else pikepdf.Name.Alpha
        state = pikepdf.Dictionary(SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=subtype, G=shape))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(G=group), ExtGState=pikepdf.Dictionary(T=state))
    page.Contents = pdf.make_stream(SEE_THROUGH_SHAPES + b"q /T gs /G Do Q")
    pdf.save(path)


def check_see_through(pdf, package):
    import fitz
    from PIL import Image

    name = os.path.basename(pdf)
    pictures, _, _ = slide_parts(package)
    faults = []
    page_area = 612 * 792
    large = lambda p: (p["box"][2] - p["box"][0]) * (p["box"][3] - p["box"][1]) > page_area / 2
    for p in pictures:
        if p["opaque"] and large(p):
            faults.append("%s: an opaque picture %r covers the page" % (name, p["box"]))
    if not any(large(p) and not p["opaque"] for p in pictures):
        faults.append("%s: no picture with an alpha channel shows what is laid over the page (pictures %r)"
                      % (name, [(p["box"], p["opaque"]) for p in pictures]))
    for colour, (x0, y0, x1, y1) in SEE_THROUGH_SQUARES:
        centre = ((x0 + x1) / 2, 792 - (y0 + y1) / 2)
        own = [p for p in pictures if not large(p) and p["box"][0] <= centre[0] <= p["box"][2]
               and p["box"][1] <= centre[1] <= p["box"][3]]
        shown = []
        for p in own:
            bx0, by0, bx1, by1 = p["box"]
            px = min(p["image"].width - 1, int((centre[0] - bx0) / (bx1 - bx0) * p["image"].width))
            py = min(p["image"].height - 1, int((centre[1] - by0) / (by1 - by0) * p["image"].height))
            shown.append(p["image"].getpixel((px, py))[:3])
        if not any(all(abs(a - b) <= 40 for a, b in zip(c, colour)) for c in shown):
            faults.append("%s: the %r square has no picture of its own in its colour (pictures there show %r)"
                          % (name, colour, shown))
    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(dpi=72, alpha=False)
    page = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    slide = compose(package, (612, 792)).resize(page.size, Image.BOX)
    off = [(x, y) for y in range(2, page.height - 2, 6) for x in range(2, page.width - 2, 6)
           if max(abs(a - b) for a, b in zip(page.getpixel((x, y)), slide.getpixel((x, y)))) > 40]
    samples = len(range(2, page.height - 2, 6)) * len(range(2, page.width - 2, 6))
    if len(off) > samples // 50:
        faults.append("%s: %d of %d samples of the slide differ from the page by more than 40, e.g. at %r"
                      % (name, len(off), samples, off[:3]))
    return faults


CASES = [
    ("rule-over-cover.pdf", make_rule_over_cover, check_rule_over_cover),
    ("join-order.pdf", make_join_order, check_join_order),
    ("small-shapes.pdf", make_small_shapes, check_small_shapes),
    ("outlined-text.pdf", make_outlined_text, check_outlined_text),
    ("shading-over-shading.pdf", make_shading_over_shading, check_shading_over_shading),
    ("see-through-opacity.pdf", lambda path: make_see_through(path, "opacity"), check_see_through),
    ("see-through-soft-mask.pdf", lambda path: make_see_through(path, "soft-mask"), check_see_through),
    ("see-through-state-mask.pdf", lambda path: make_see_through(path, "state"), check_see_through),
    ("see-through-group-opacity.pdf", lambda path: make_see_through_group(path, "opacity"), check_see_through),
    ("see-through-group-luminosity.pdf", lambda path: make_see_through_group(path, "luminosity"),
     check_see_through),
    ("see-through-group-alpha.pdf", lambda path: make_see_through_group(path, "alpha"), check_see_through),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ('fitz', 'pikepdf', 'reportlab', 'lxml', 'PIL'))


if __name__ == "__main__":
    sys.exit(main())
