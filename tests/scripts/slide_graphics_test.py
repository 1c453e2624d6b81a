#!/usr/bin/python3
"""Slides that show what the page shows, on pages made here (reportlab,
pikepdf) against PyMuPDF's rendering:

  - clip.pdf: a form XObject and a text field's appearance paint outside
    their bounding boxes; no ink of the slide's pictures and freeforms lies
    more than 2 pixels (72 dpi) from ink of the page;
  - nested-form.pdf: a ruled form of empty boxes around a filled-in grid:
    one table (the grid), the form's boxes stay freeforms;
  - bars.pdf: filled bars 0.3 to 2 points high, outside a table (one
    translucent) and as the rules of a table, and an underline inside a
    cell: each bar outside the table is one freeform along its middle, as
    wide as the bar, in its colour and opacity; the table's rules are its
    borders and no freeform; the underline is one freeform;
  - fill-stroke.pdf: a rectangle and a circle painted with "B", an 8-point
    blue outline over a red fill: the rectangle's outline is a blue
    freeform 8 points wide, the circle's picture shows the outline beyond
    the fill;
  - cut-outs.pdf: a band of small images beside a translucent area chart
    on a page too wide for pictures of its areas: the cut-outs of the page
    raster do not overlap;
  - images.pdf: two images that overlap by 1 point, and a 4 x 4 image drawn
    2 x 2 points with nothing beside it: each is a picture of its own at
    its place;
  - slanted-bars.pdf: a 1-point red bar rising 1.5 points over 160, and a
    page frame of 0.25-point grey bars with mitred ends: each bar is one
    freeform along its middle, as wide as the bar, in its colour;
  - joined-order.pdf: two overlapping fills too wide for pictures, with an
    image and a small blue fill painted between them, whose lower 30
    points the later fill paints over: the early fill's cut-out stands
    below the image and the blue fill in the slide's order, the later
    fill's above them (the two are not joined across what lies between).

  /usr/bin/python3 tests/scripts/slide_graphics_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import io
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402

EMU = 12700.0
# The converter writes outline widths at 13229 EMU per point.
LINE_EMU = 13229.0
NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}


# ---------------------------------------------------------------------------
# Fixtures


def make_clip(path):
    """A form XObject whose BBox is 100 x 50 at (100, 600) that fills a
    rectangle inside it and a rectangle, a curved shape and a line outside
    it; a text field whose appearance fills its box light grey and a black
    bar below its box."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(400, 800))
    form = pdf.make_stream(
        b"0 0 1 rg 10 10 80 30 re f "
        b"0 0 0 rg 150 0 100 20 re f "
        b"1 0 0 rg 200 40 m 250 40 280 80 300 100 c 260 120 l h f "
        b"0 g 2 w 0 60 m 300 60 l S")
    form.Type = pikepdf.Name.XObject
    form.Subtype = pikepdf.Name.Form
    form.BBox = [0, 0, 100, 50]
    appearance = pdf.make_stream(b"0.9 g 0 0 200 30 re f 0 g 0 -40 200 30 re f 0 0 1 RG 3 w 0 -20 m 200 -20 l S")
    appearance.Type = pikepdf.Name.XObject
    appearance.Subtype = pikepdf.Name.Form
    appearance.BBox = [0, 0, 200, 30]
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm0=form))
    page.Contents = pdf.make_stream(b"q 1 0 0 1 100 600 cm /Fm0 Do Q")
    field = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T=pikepdf.String("name"),
        Rect=[100, 300, 300, 330], F=4, AP=pikepdf.Dictionary(N=appearance)))
    page.Annots = pdf.make_indirect(pikepdf.Array([field]))
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array([field]))
    pdf.save(path)


def boxes(c, x0, y0, cols, rows, w, h):
    for i in range(rows):
        for j in range(cols):
            c.rect(x0 + j * w, y0 + i * h, w, h)


def make_nested_form(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setLineWidth(0.75)
    c.setFont("Helvetica", 9)
    boxes(c, 60, 300, 2, 2, 220, 150)
    boxes(c, 80, 470, 3, 3, 60, 30)
    for r in range(3):
        for k in range(3):
            c.drawString(84 + 60 * k, 478 + 30 * r, "v%d%d" % (r, k))
    c.save()


# (height, y of the bar's bottom in PDF space, colour, opacity) of the bars
# outside the table; each runs from x 60 to 360.
BARS = [(0.3, 700, (0.8, 0.1, 0.1), 1.0), (0.75, 680, (0.1, 0.5, 0.1), 1.0), (1.0, 660, (0.1, 0.1, 0.8), 1.0),
        (1.5, 640, (0, 0, 0), 0.5), (2.0, 620, (0.5, 0.5, 0), 1.0)]
TABLE = (60, 300, 120, 30, 3, 4)  # x, y, column width, row height, columns, rows
UNDERLINE = (66, 334, 60, 0.75)  # x, y, width, height: under the text of one cell


def make_bars(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    for height, y, colour, alpha in BARS:
        c.setFillColorRGB(*colour)
        c.setFillAlpha(alpha)
        c.rect(60, y, 300, height, stroke=0, fill=1)
    c.setFillAlpha(1)
    c.setFillColorRGB(0, 0, 0)
    x0, y0, w, h, cols, rows = TABLE
    widths = [0.3, 0.75, 1.0, 1.5, 2.0]
    for i in range(rows + 1):
        t = widths[i % len(widths)]
        c.rect(x0, y0 + i * h - t / 2, cols * w, t, stroke=0, fill=1)
    for j in range(cols + 1):
        t = widths[j % len(widths)]
        c.rect(x0 + j * w - t / 2, y0, t, rows * h, stroke=0, fill=1)
    c.setFont("Helvetica", 10)
    for i in range(rows):
        for j in range(cols):
            c.drawString(x0 + j * w + 6, y0 + i * h + 10, "c%d%d" % (i, j))
    c.rect(*UNDERLINE, stroke=0, fill=1)
    c.save()


RECT = (60, 500, 200, 120)  # x, y, w, h in PDF space
CIRCLE = (420, 560, 60)  # centre and radius


def make_fill_stroke(path):
    from reportlab.pdfgen import canvas

    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFillColorRGB(1, 0, 0)
    c.setStrokeColorRGB(0, 0, 1)
    c.setLineWidth(8)
    c.rect(*RECT, stroke=1, fill=1)
    c.circle(*CIRCLE, stroke=1, fill=1)
    c.save()


def make_cut_outs(path):
    """A 1500 x 700 page: five translucent areas of a stacked chart, each
    wider than a picture of its own may be, and a photograph drawn in
    strips 2 pixels high beside them."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(1500, 700))
    ops = []
    colours = ["1 0 0", "0 0.6 0", "0 0 1", "0.8 0.5 0", "0.5 0 0.5"]
    for k, colour in enumerate(colours):
        top = 600 - 60 * k
        points = ["40 100 m"]
        for i in range(0, 141):
            x = 40 + i * 10
            y = top - (i * 7 % 40)
            points.append("%d %d l" % (x, y))
        points.append("1440 100 l h")
        ops.append("q /T gs %s rg %s f Q" % (colour, " ".join(points)))
    strips = pdf.make_stream(bytes(range(0, 240, 8)) * 3 * 30)
    strips.Type = pikepdf.Name.XObject
    strips.Subtype = pikepdf.Name.Image
    strips.Width = 30
    strips.Height = 1
    strips.ColorSpace = pikepdf.Name.DeviceRGB
    strips.BitsPerComponent = 8
    for row in range(40):
        ops.append("q 200 0 0 1.2 1200 %.1f cm /Im0 Do Q" % (620 - 1.2 * row))
    page.Resources = pikepdf.Dictionary(
        XObject=pikepdf.Dictionary(Im0=strips),
        ExtGState=pikepdf.Dictionary(T=pikepdf.Dictionary(ca=0.5, CA=0.5)))
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


def image_xobject(pdf, width, height, rgb):
    import pikepdf

    image = pdf.make_stream(bytes(rgb) * (width * height))
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width = width
    image.Height = height
    image.ColorSpace = pikepdf.Name.DeviceRGB
    image.BitsPerComponent = 8
    return image


# Boxes in PDF space (x, y, w, h): two images overlapping by 1 point, and a
# 4 x 4 image drawn 2 x 2 points.
OVERLAPPING = [(100, 500, 120, 80), (219, 520, 120, 80)]
TINY = (400, 300, 2, 2)


def make_images(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(
        A=image_xobject(pdf, 12, 8, (200, 30, 30)), B=image_xobject(pdf, 12, 8, (30, 30, 200)),
        T=image_xobject(pdf, 4, 4, (20, 120, 20))))
    ops = []
    for name, (x, y, w, h) in zip(("A", "B", "T"), OVERLAPPING + [TINY]):
        ops.append("q %g 0 0 %g %g %g cm /%s Do Q" % (w, h, x, y, name))
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


# The slanted bar's middle (x0, y0, x1, y1 in PDF space) and width; the
# frame's outer box and bar width.
SLANTED = (100, 600, 260, 601.5, 1.0)
FRAME = (36, 36, 576, 756, 0.25)


def make_slanted_bars(path):
    import math
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    x0, y0, x1, y1, width = SLANTED
    length = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
    corners = [(x0 - nx, y0 - ny), (x1 - nx, y1 - ny), (x1 + nx, y1 + ny), (x0 + nx, y0 + ny)]
    ops = ["1 0 0 rg %.4f %.4f m %.4f %.4f l %.4f %.4f l %.4f %.4f l h f" % tuple(v for c in corners for v in c)]
    l, b, r, t, w = FRAME
    sides = [[(l, t), (r, t), (r - w, t - w), (l + w, t - w)], [(r, t), (r, b), (r - w, b + w), (r - w, t - w)],
             [(r, b), (l, b), (l + w, b + w), (r - w, b + w)], [(l, b), (l, t), (l + w, t - w), (l + w, b + w)]]
    for side in sides:
        ops.append("0.5 g %g %g m %g %g l %g %g l %g %g l h f" % tuple(v for c in side for v in c))
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


# A 1500 x 700 page: fills A and B (x, y, w, h in PDF space), each wider
# than a picture may be, and between them an image and a small blue fill.
FILL_A = (20, 500, 1400, 100)
FILL_B = (60, 450, 1400, 100)
BETWEEN_IMAGE = (200, 520, 100, 60)
BETWEEN_FILL = (500, 520, 80, 50)


def make_joined_order(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(1500, 700))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(I=image_xobject(pdf, 10, 6, (250, 200, 0))))
    ops = ["0.9 0.3 0.3 rg %g %g %g %g re f" % FILL_A,
           "q %g 0 0 %g %g %g cm /I Do Q" % (BETWEEN_IMAGE[2], BETWEEN_IMAGE[3], BETWEEN_IMAGE[0], BETWEEN_IMAGE[1]),
           "0 0 1 rg %g %g %g %g re f" % BETWEEN_FILL,
           "0.3 0.8 0.3 rg %g %g %g %g re f" % FILL_B]
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


# ---------------------------------------------------------------------------
# Reading the slide


def slide_parts(package):
    """Pictures (box, name, PIL image) and freeforms (box, points in page
    points, width in points, colour, alpha) of slide 1, each with its place
    back to front among the slide's shapes ("z"); tables' boxes."""
    from lxml import etree
    from PIL import Image

    with zipfile.ZipFile(package) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
        rels = {}
        for r in etree.fromstring(z.read("ppt/slides/_rels/slide1.xml.rels")).findall("rel:Relationship", NS):
            rels[r.get("Id")] = r.get("Target")
        pictures, freeforms, tables = [], [], []
        place = {shape: i for i, shape in enumerate(root.find("p:cSld/p:spTree", NS))}
        for pic in root.iter("{%s}pic" % NS["p"]):
            target = rels[pic.find(".//a:blip", NS).get("{%s}embed" % NS["r"])]
            name = "ppt/" + target.replace("../", "")
            image = Image.open(io.BytesIO(z.read(name)))
            # Cut-outs of the page raster are opaque: written without alpha.
            pictures.append({"box": box_of(pic.find("p:spPr/a:xfrm", NS)), "name": name,
                             "opaque": "A" not in image.getbands(), "image": image.convert("RGBA"),
                             "z": place.get(pic, -1)})
        for sp in root.iter("{%s}sp" % NS["p"]):
            geometry = sp.find("p:spPr/a:custGeom", NS)
            if geometry is None:
                continue
            box = box_of(sp.find("p:spPr/a:xfrm", NS))
            path = geometry.find("a:pathLst/a:path", NS)
            pw, ph = int(path.get("w")), int(path.get("h"))
            pieces = []
            for step in path:
                pt = step.find("a:pt", NS)
                x = box[0] + (int(pt.get("x")) / pw * (box[2] - box[0]) if pw else 0)
                y = box[1] + (int(pt.get("y")) / ph * (box[3] - box[1]) if ph else 0)
                if step.tag.endswith("moveTo"):
                    pieces.append([(x, y)])
                else:
                    pieces[-1].append((x, y))
            ln = sp.find("p:spPr/a:ln", NS)
            colour = ln.find("a:solidFill/a:srgbClr", NS)
            alpha = colour.find("a:alpha", NS)
            freeforms.append({"box": box, "pieces": pieces, "width": int(ln.get("w")) / LINE_EMU,
                              "colour": colour.get("val"),
                              "alpha": 100000 if alpha is None else int(alpha.get("val")),
                              "z": place.get(sp, -1)})
        for frame in root.iter("{%s}graphicFrame" % NS["p"]):
            if frame.find(".//a:tbl", NS) is not None:
                tables.append(box_of(frame.find("p:xfrm", NS)))
    return pictures, freeforms, tables


def box_of(xfrm):
    off, ext = xfrm.find("a:off", NS), xfrm.find("a:ext", NS)
    x, y = int(off.get("x")) / EMU, int(off.get("y")) / EMU
    return [x, y, x + int(ext.get("cx")) / EMU, y + int(ext.get("cy")) / EMU]


def slide_ink(size, pictures, freeforms):
    """Where the slide's pictures and freeforms paint, on a 72 dpi mask."""
    from PIL import Image, ImageDraw

    ink = Image.new("L", size, 0)
    for p in pictures:
        x0, y0, x1, y1 = p["box"]
        w, h = max(1, round(x1 - x0)), max(1, round(y1 - y0))
        alpha = p["image"].resize((w, h)).getchannel("A").point(lambda a: 255 if a > 127 else 0)
        ink.paste(255, (round(x0), round(y0)), alpha)
    draw = ImageDraw.Draw(ink)
    for f in freeforms:
        for piece in f["pieces"]:
            draw.line(piece, fill=255, width=max(1, round(f["width"])))
    return ink


def page_ink(pdf):
    import fitz
    from PIL import Image

    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(dpi=72, alpha=False)
    grey = Image.frombytes("RGB", (pix.width, pix.height), pix.samples).convert("L")
    return grey.point(lambda v: 255 if v < 250 else 0)


def stray_ink(pdf, package, reach=2):
    """Slide ink pixels with no page ink within reach pixels."""
    from PIL import ImageChops, ImageFilter

    page = page_ink(pdf)
    pictures, freeforms, _ = slide_parts(package)
    slide = slide_ink(page.size, pictures, freeforms)
    near = page.filter(ImageFilter.MaxFilter(2 * reach + 1))
    stray = ImageChops.subtract(slide, near)
    return sum(1 for v in stray.getdata() if v)


# ---------------------------------------------------------------------------
# Checks


def check_clip(pdf, package):
    stray = stray_ink(pdf, package)
    return ["clip.pdf: %d slide pixels where the page paints nothing" % stray] if stray else []


def check_nested_form(pdf, package):
    _, freeforms, tables = slide_parts(package)
    faults = []
    grid = [80, 792 - 560, 260, 792 - 470]
    if len(tables) != 1 or not near(tables[0], grid, 2):
        faults.append("nested-form.pdf: tables %r, expected the filled-in grid %r alone" % (tables, grid))
    for j in range(2):
        for i in range(2):
            x, y = 60 + 220 * j, 792 - (300 + 150 * (i + 1))
            want = [x, y, x + 220, y + 150]
            if not any(near(f["box"], want, 1.5) for f in freeforms):
                faults.append("nested-form.pdf: the form's box %r is no freeform" % want)
    return faults


def check_bars(pdf, package):
    _, freeforms, tables = slide_parts(package)
    faults = []
    for height, y, colour, alpha in BARS:
        middle = 792 - (y + height / 2)
        hits = [f for f in freeforms if abs(f["box"][1] - middle) < 0.6 and abs(f["box"][3] - middle) < 0.6
                and abs(f["box"][0] - 60) < 0.6 and abs(f["box"][2] - 360) < 0.6]
        if len(hits) != 1:
            faults.append("bars.pdf: %d freeforms for the %.2f-point bar" % (len(hits), height))
            continue
        f = hits[0]
        rgb = [int(f["colour"][k:k + 2], 16) for k in (0, 2, 4)]
        if (abs(f["width"] - height) > 0.05 or any(abs(a - b * 255) > 1 for a, b in zip(rgb, colour))
                or abs(f["alpha"] - alpha * 100000) > 500):
            faults.append("bars.pdf: the %.2f-point bar is %r" % (height, f))
    x0, y0, w, h, cols, rows = TABLE
    frame = [x0, 792 - (y0 + rows * h), x0 + cols * w, 792 - y0]
    if len(tables) != 1 or not near(tables[0], frame, 2.5):
        faults.append("bars.pdf: tables %r, expected one at %r" % (tables, frame))
    inside = [f for f in freeforms if frame[0] - 2 <= f["box"][0] and f["box"][2] <= frame[2] + 2
              and frame[1] - 2 <= f["box"][1] and f["box"][3] <= frame[3] + 2]
    ux, uy, uw, uh = UNDERLINE
    underline = [f for f in inside if abs(f["box"][0] - ux) < 0.6 and abs(f["box"][2] - ux - uw) < 0.6
                 and abs(f["box"][1] - (792 - uy - uh / 2)) < 0.6]
    if len(underline) != 1 or len(inside) != 1:
        faults.append("bars.pdf: freeforms in the table %r, expected the underline alone" % [f["box"] for f in inside])
    return faults


def check_fill_stroke(pdf, package):
    pictures, freeforms, _ = slide_parts(package)
    faults = []
    x, y, w, h = RECT
    outline = [x, 792 - y - h, x + w, 792 - y]
    blue = [f for f in freeforms if near(f["box"], outline, 1) and f["colour"] == "0000FF"
            and abs(f["width"] - 8) < 0.05]
    if len(blue) != 1:
        faults.append("fill-stroke.pdf: no one blue outline 8 points wide at %r among %r"
                      % (outline, [(f["box"], f["colour"], f["width"]) for f in freeforms]))
    cx, cy, r = CIRCLE
    cy = 792 - cy
    found = [p for p in pictures if p["box"][0] <= cx - r - 3 and p["box"][2] >= cx + r + 3
             and p["box"][1] <= cy - r - 3 and p["box"][3] >= cy + r + 3]
    if len(found) != 1:
        return faults + ["fill-stroke.pdf: no one picture holds the circle and its outline: %r"
                         % [p["box"] for p in pictures]]
    p = found[0]
    sx = p["image"].width / (p["box"][2] - p["box"][0])
    sy = p["image"].height / (p["box"][3] - p["box"][1])

    def at(px, py):
        return p["image"].getpixel((int((px - p["box"][0]) * sx), int((py - p["box"][1]) * sy)))

    for what, point, want in (("centre", (cx, cy), (255, 0, 0)), ("outline inside", (cx + r - 2, cy), (0, 0, 255)),
                              ("outline outside", (cx, cy + r + 2.5), (0, 0, 255))):
        got = at(*point)
        if got[3] < 200 or any(abs(a - b) > 40 for a, b in zip(got[:3], want)):
            faults.append("fill-stroke.pdf: circle %s is %r, expected %r" % (what, got, want))
    return faults


def check_cut_outs(pdf, package):
    pictures, _, _ = slide_parts(package)
    cuts = [p for p in pictures if p["opaque"]]
    if not cuts:
        return ["cut-outs.pdf: no cut-out of the page raster among %r" % [p["name"] for p in pictures]]
    faults = []
    for i in range(len(cuts)):
        for j in range(i + 1, len(cuts)):
            a, b = cuts[i]["box"], cuts[j]["box"]
            w = min(a[2], b[2]) - max(a[0], b[0])
            h = min(a[3], b[3]) - max(a[1], b[1])
            if w > 1 and h > 1:
                faults.append("cut-outs.pdf: cut-outs %r and %r overlap" % (a, b))
    return faults


def slide_box(x, y, w, h, page_height=792):
    return [x, page_height - y - h, x + w, page_height - y]


def check_images(pdf, package):
    pictures, _, _ = slide_parts(package)
    faults = []
    for what, box in (("overlapping image", OVERLAPPING[0]), ("overlapping image", OVERLAPPING[1]),
                      ("2 x 2-point image", TINY)):
        want = slide_box(*box)
        # Pictures are cut at whole pixels of a 100-dpi raster.
        if not any(near(p["box"], want, 1.0) for p in pictures):
            faults.append("images.pdf: no picture of the %s at %r among %r"
                          % (what, want, [p["box"] for p in pictures]))
    if len(pictures) != 3:
        faults.append("images.pdf: %d pictures, expected 3" % len(pictures))
    return faults


def check_slanted_bars(pdf, package):
    _, freeforms, _ = slide_parts(package)
    faults = []
    x0, y0, x1, y1, width = SLANTED
    l, b, r, t, w = FRAME
    wanted = [("slanted bar", (x0, 792 - y0), (x1, 792 - y1), width, "FF0000")]
    # Each side of the frame along its middle, half a bar inside the box.
    h = w / 2
    for a, z in (((l, t - h), (r, t - h)), ((r - h, t), (r - h, b)), ((l, b + h), (r, b + h)),
                 ((l + h, b), (l + h, t))):
        wanted.append(("frame side", (a[0], 792 - a[1]), (z[0], 792 - z[1]), w, "808080"))
    for what, a, z, width, colour in wanted:
        hits = [f for f in freeforms if len(f["pieces"]) == 1 and len(f["pieces"][0]) == 2
                and any(all(abs(p[k] - q[k]) < 0.6 for p, q in zip(f["pieces"][0], ends) for k in (0, 1))
                        for ends in ((a, z), (z, a)))]
        if len(hits) != 1:
            faults.append("slanted-bars.pdf: %d freeforms for the %s from %r to %r among %r"
                          % (len(hits), what, a, z, [f["pieces"] for f in freeforms]))
            continue
        f = hits[0]
        if abs(f["width"] - width) > 0.05 or f["colour"] not in (colour, colour.replace("80", "7F")):
            faults.append("slanted-bars.pdf: the %s is %r" % (what, f))
    return faults


def check_joined_order(pdf, package):
    pictures, _, _ = slide_parts(package)
    ax, ay, aw, ah = FILL_A
    bx, by, bw, bh = FILL_B
    fill_a, fill_b = slide_box(ax, ay, aw, ah, 700), slide_box(bx, by, bw, bh, 700)

    def covers(outer, inner):
        return all(outer[k] <= inner[k] + 1.5 for k in (0, 1)) and all(outer[k] >= inner[k] - 1.5 for k in (2, 3))

    order = {}
    for i, p in enumerate(pictures):
        for what, want in (("image", slide_box(*BETWEEN_IMAGE, 700)), ("blue fill", slide_box(*BETWEEN_FILL, 700))):
            if near(p["box"], want, 1.5):
                order.setdefault(what, []).append(i)
        for what, want in (("early fill", fill_a), ("later fill", fill_b)):
            if p["opaque"] and covers(p["box"], want):
                order.setdefault(what, []).append(i)
    faults = []
    for what in ("early fill", "later fill", "image", "blue fill"):
        if not order.get(what):
            faults.append("joined-order.pdf: no picture of the %s among %r" % (what, [p["box"] for p in pictures]))
    if faults:
        return faults
    for between in ("image", "blue fill"):
        if not max(order["early fill"]) < min(order[between]):
            faults.append("joined-order.pdf: the early fill's cut-out stands above the %s: %r" % (between, order))
        if not min(order["later fill"]) > max(order[between]):
            faults.append("joined-order.pdf: the %s stands above the later fill that covers it: %r"
                          % (between, order))
    return faults


def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


CASES = [
    ("clip.pdf", make_clip, check_clip),
    ("nested-form.pdf", make_nested_form, check_nested_form),
    ("bars.pdf", make_bars, check_bars),
    ("fill-stroke.pdf", make_fill_stroke, check_fill_stroke),
    ("cut-outs.pdf", make_cut_outs, check_cut_outs),
    ("images.pdf", make_images, check_images),
    ("slanted-bars.pdf", make_slanted_bars, check_slanted_bars),
    ("joined-order.pdf", make_joined_order, check_joined_order),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ('fitz', 'pikepdf', 'reportlab', 'lxml', 'PIL'))


if __name__ == "__main__":
    sys.exit(main())
