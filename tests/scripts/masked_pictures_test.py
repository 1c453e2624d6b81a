#!/usr/bin/python3
"""Masked images keep pictures of their own on the slide, on pages made
here (pikepdf) and checked against PyMuPDF:

two images masked the same way (a soft mask, a stencil /Mask, a colour-key
/Mask range, or two /ImageMask stencils painted in a colour), in the
arrangements of a typical page: apart, touching, overlapping, one inside
the other, a logo beside a photo and its caption, turned, one image
drawn twice, each under a clip that cuts it, with an image too small for
a picture alone touching both (a thin rule, a sliver, a dot), and inside
a form (plain and a transparency group). Each masked drawing has a picture of its own
whose box is the drawing's box (cut by its clip); no single picture
stands for two of them.

  /usr/bin/python3 tests/scripts/masked_pictures_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402

PAGE = (612, 792)
# Slide boxes are whole raster pixels at 100 dpi (0.72 point): a box
# within this many points of the drawing's is its picture.
TOLERANCE = 1.6
SAMPLES = (48, 36)

FAILURES = []


def check(ok, message):
    if not ok:
        FAILURES.append(message)
        print("FAIL: " + message)
    return ok


# ---------------------------------------------------------------------------
# Images


def inside_disc(i, j, w, h):
    """Whether sample (i, j) lies in the ellipse filling a w x h image."""
    dx = (i + 0.5) / w - 0.5
    dy = (j + 0.5) / h - 0.5
    return dx * dx + dy * dy < 0.22


def photo_samples(w, h, base):
    """A photo-like RGB image: the base colour shaded across and down."""
    out = bytearray()
    for j in range(h):
        for i in range(w):
            out += bytes(max(0, min(255, c + (i * 60) // w - (j * 40) // h)) for c in base)
    return bytes(out)


def bits(w, h, painted):
    """One-bit rows (padded to bytes), 1 where painted(i, j) is false."""
    out = bytearray()
    for j in range(h):
        row = 0
        n = 0
        for i in range(w):
            row = (row << 1) | (0 if painted(i, j) else 1)
            n += 1
            if n == 8:
                out.append(row)
                row, n = 0, 0
        if n:
            out.append(row << (8 - n))
    return bytes(out)


def image_stream(pdf, w, h, samples, **keys):
    import pikepdf
    image = pdf.make_stream(samples)
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width = w
    image.Height = h
    for k, v in keys.items():
        image[pikepdf.Name("/" + k)] = v
    return image


def masked_image(pdf, kind, base):
    """An image masked to a disc, in the manner of kind; returns the
    XObject and the colour operator to draw it with (for stencils)."""
    import pikepdf
    w, h = SAMPLES
    rgb = dict(ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
    if kind == "soft-mask":
        alpha = bytes(255 if inside_disc(i, j, w, h) else 0 for j in range(h) for i in range(w))
        smask = image_stream(pdf, w, h, alpha, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
        return image_stream(pdf, w, h, photo_samples(w, h, base), SMask=pdf.make_indirect(smask), **rgb), ""
    if kind == "stencil-mask":
        # A mask sample of 1 keeps the image from the page.
        mask = image_stream(pdf, w, h, bits(w, h, lambda i, j: inside_disc(i, j, w, h)), ImageMask=True)
        return image_stream(pdf, w, h, photo_samples(w, h, base), Mask=pdf.make_indirect(mask), **rgb), ""
    if kind == "colour-key":
        # Pure green outside the disc is keyed out.
        samples = bytearray(photo_samples(w, h, base))
        for j in range(h):
            for i in range(w):
                if not inside_disc(i, j, w, h):
                    samples[3 * (j * w + i):3 * (j * w + i) + 3] = bytes((0, 255, 0))
        return image_stream(pdf, w, h, bytes(samples), Mask=[0, 0, 255, 255, 0, 0], **rgb), ""
    if kind == "image-mask":
        stencil = image_stream(pdf, w, h, bits(w, h, lambda i, j: inside_disc(i, j, w, h)), ImageMask=True)
        return stencil, "%g %g %g rg " % tuple(c / 255.0 for c in base)
    raise ValueError(kind)


KINDS = ["soft-mask", "stencil-mask", "colour-key", "image-mask"]

# ---------------------------------------------------------------------------
# Arrangements: drawings of the masked images A and B (and of the photo P;
# the lower-case names draw A and P where no picture of their own is
# expected). A drawing is (name, matrix, clip or None); clip and matrix in
# PDF space.


def box(x, y, w, h, name, clip=None):
    return (name, (w, 0, 0, h, x, y), clip)


def turned(x, y, w, h, degrees, name):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return (name, (w * c, w * s, -h * s, h * c, x, y), None)


ARRANGEMENTS = [
    ("apart", [box(100, 550, 120, 90, "A"), box(300, 550, 120, 90, "B")], None),
    ("touching", [box(100, 550, 120, 90, "A"), box(220, 550, 120, 90, "B")], None),
    ("overlapping", [box(100, 550, 120, 90, "A"), box(180, 590, 120, 90, "B")], None),
    ("inside", [box(100, 480, 260, 200, "A"), box(180, 550, 90, 70, "B")], None),
    # A logo of two masked images at the corner of a photo, a caption
    # beside them.
    ("logo-beside-photo", [box(60, 300, 220, 160, "P"), box(281, 400, 90, 60, "A"), box(281, 330, 90, 60, "B")],
     (380, 420, "Logo and caption words")),
    ("turned", [turned(150, 520, 120, 90, 30, "A"), turned(380, 520, 120, 90, -20, "B")], None),
    ("one-image-twice", [box(100, 550, 120, 90, "A"), box(221, 550, 120, 90, "A")], None),
    ("clipped", [box(100, 550, 120, 90, "A", clip=(100, 550, 80, 90)),
                 box(200, 550, 120, 90, "B", clip=(240, 570, 80, 50))], None),
    # Images too small for a picture alone (a) beside them: a thin rule
    # under both, a sliver of the masked image between them, a dot in the
    # gap between them.
    ("thin-rule-under", [box(100, 550, 120, 90, "A"), box(100, 547, 260, 2, "p"), box(240, 550, 120, 90, "B")],
     None),
    ("sliver-between", [box(100, 550, 120, 90, "A"), box(220, 550, 2, 90, "a"), box(222, 550, 120, 90, "B")],
     None),
    ("dot-in-gap", [box(100, 550, 120, 90, "A"), box(220.5, 600, 2, 2, "p"), box(223, 550, 120, 90, "B")], None),
]
# Forms around the drawings: none, a plain form, a transparency group.
FORMS = [None, "form", "group"]


def content_of(drawings):
    ops = []
    for name, m, clip in drawings:
        ops.append("q")
        if clip:
            ops.append("%g %g %g %g re W n" % clip)
        ops.append("%s%g %g %g %g %g %g cm /%s Do Q" % ((("{%s}" % name),) + m + (name,)))
    return " ".join(ops)


def expected_box(matrix, clip):
    """The drawing's box on the slide (top-left origin, points)."""
    a, b, c, d, e, f = matrix
    xs = [e + a * u + c * v for u, v in ((0, 0), (1, 0), (0, 1), (1, 1))]
    ys = [f + b * u + d * v for u, v in ((0, 0), (1, 0), (0, 1), (1, 1))]
    x0, y0, x1, y1 = min(xs), min(ys), max(xs), max(ys)
    if clip:
        x0, y0 = max(x0, clip[0]), max(y0, clip[1])
        x1, y1 = min(x1, clip[0] + clip[2]), min(y1, clip[1] + clip[3])
    return (x0, PAGE[1] - y1, x1, PAGE[1] - y0)


def make_pdf(path):
    """One page per mask kind, arrangement and form; returns the cases in
    page order: (label, drawings of masked images)."""
    import pikepdf
    pdf = pikepdf.new()
    cases = []
    photo = None
    for kind in KINDS:
        a, paint_a = masked_image(pdf, kind, (200, 40, 40))
        b, paint_b = masked_image(pdf, kind, (40, 60, 210))
        paints = {"A": paint_a, "a": paint_a, "B": paint_b, "P": "", "p": ""}
        for arrangement, drawings, caption in ARRANGEMENTS:
            for form in FORMS:
                if photo is None:
                    photo = image_stream(pdf, 64, 48, photo_samples(64, 48, (90, 160, 90)),
                                         ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)
                page = pdf.add_blank_page(page_size=PAGE)
                xobjects = pikepdf.Dictionary(A=a, a=a, B=b, P=photo, p=photo)
                ops = content_of(drawings)
                for name, paint in paints.items():
                    ops = ops.replace("{%s}" % name, paint)
                if form:
                    stream = pdf.make_stream(ops.encode())
                    stream.Type = pikepdf.Name.XObject
                    stream.Subtype = pikepdf.Name.Form
                    stream.BBox = [0, 0, PAGE[0], PAGE[1]]
                    stream.Resources = pikepdf.Dictionary(XObject=xobjects)
                    if form == "group":
                        stream.Group = pikepdf.Dictionary(S=pikepdf.Name.Transparency,
                                                          CS=pikepdf.Name.DeviceRGB)
                    page_ops = "q /F0 Do Q"
                    resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(F0=stream))
                else:
                    page_ops = ops
                    resources = pikepdf.Dictionary(XObject=xobjects)
                if caption:
                    resources.Font = pikepdf.Dictionary(F1=pikepdf.Dictionary(
                        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
                    page_ops += " BT /F1 12 Tf %g %g Td (%s) Tj ET" % caption
                page.Resources = resources
                page.Contents = pdf.make_stream(page_ops.encode())
                label = "%s/%s%s" % (kind, arrangement, "" if not form else " in a " + form)
                cases.append((label, drawings))
    pdf.save(path)
    return cases


# ---------------------------------------------------------------------------
# Checks


def near(p, q):
    return all(abs(u - v) <= TOLERANCE for u, v in zip(p, q))


def oracle_boxes(page):
    """The image drawings PyMuPDF finds on the page, top-left boxes."""
    return sorted(tuple(info["bbox"]) for info in page.get_image_info())


def contains(outer, inner):
    return (outer[0] <= inner[0] + TOLERANCE and outer[1] <= inner[1] + TOLERANCE and
            outer[2] >= inner[2] - TOLERANCE and outer[3] >= inner[3] - TOLERANCE)


def check_page(label, all_drawings, page, slide):
    boxes = [p["box"] for p in slide["pictures"]]
    # The photo and the images too small alone are still on the slide.
    for name, m, clip in all_drawings:
        if name not in "AB":
            want = expected_box(m, clip)
            check(any(contains(b, want) for b in boxes), "%s: nothing shows %s's drawing at %s" %
                  (label, name, [round(v, 1) for v in want]))
    drawings = [d for d in all_drawings if d[0] in "AB"]
    unclipped = sorted(expected_box(m, None) for _, m, _ in drawings)
    found = [b for b in oracle_boxes(page) if any(near(b, u) for u in unclipped)]
    if not check(len(found) == len(drawings), "%s: PyMuPDF finds %s, the fixture draws %s; the page is not "
                 "what it should be" % (label, found, unclipped)):
        return
    own = []
    for name, m, clip in drawings:
        want = expected_box(m, clip)
        matches = [i for i, b in enumerate(boxes) if near(b, want)]
        check(matches, "%s: no picture of %s's box %s; the slide's pictures: %s" %
              (label, name, [round(v, 1) for v in want], [[round(v, 1) for v in b] for b in boxes]))
        own.append(set(matches))
    if len(own) == 2 and own[0] and own[1]:
        check(len(own[0] | own[1]) >= 2, "%s: one picture stands for both masked images" % label)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    args = parser.parse_args()
    for module in ("pikepdf", "fitz", "lxml", "PIL"):
        try:
            __import__(module)
        except ImportError:
            return oracle_check.missing("the Python module %s is not installed" % module)
    import fitz
    import slide_shapes
    with tempfile.TemporaryDirectory() as work:
        pdf = os.path.join(work, "masked.pdf")
        cases = make_pdf(pdf)
        out = os.path.join(work, "masked.pptx")
        r = subprocess.run([args.pdf2pptx, pdf, "-o", out], capture_output=True, text=True, timeout=600)
        if not check(r.returncode == 0 and os.path.exists(out), "pdf2pptx failed: %s" % r.stderr.strip()):
            return 1
        slides = slide_shapes.slides(out)
        doc = fitz.open(pdf)
        if check(len(slides) == len(cases), "%d slides for %d pages" % (len(slides), len(cases))):
            for (label, drawings), page, slide in zip(cases, doc, slides):
                check_page(label, drawings, page, slide)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("every masked image has a picture of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
