#!/usr/bin/python3
"""Images where the page draws them, on pages made here (pikepdf) against
PyMuPDF's rendering at 72 dpi ("off": the share of the page's pixels more
than 40 of 255 away from it in some channel):

  - image-in-type3-glyph.pdf: a Type 3 font whose glyph (d0, drawn in its
    own colours) shows a photo, set three times in a line of text: each
    photo is on the slide; image-and-bar-in-type3-glyph.pdf: the glyph
    shows a blue bar below the photo too: the bars are on the slide as
    well;
  - masked-image-in-pattern.pdf: a tiling pattern whose cell draws a photo
    through its own oval soft mask, filling a rectangle: the ovals are on
    the slide;
  - lab-image-own-mask.pdf: a photo of four Lab colours through its own
    oval soft mask: the oval shows those colours (the reference is the CIE
    conversion to sRGB, computed here: this machine's MuPDF has no colour
    management and draws Lab images in colours of its own);
  - backdrop-group-over-photo.pdf: a photo, then a transparency group
    filling the page with blue at half opacity: the photo is tinted once;
  - line-under-photo.pdf, line-under-masked-photo.pdf and
    line-under-lab-photo.pdf: a thick red line stroked across the page,
    then a photo over its middle (opaque; through its own oval soft mask;
    a Lab photo through its own oval mask): the photo hides the line where
    it covers it, and the line shows around the oval; line-under-disc.pdf
    and bar-under-photo.pdf: the same under a green disc filled over it,
    and a thin red bar filled across the page under the photo.

  /usr/bin/python3 tests/scripts/page_images_test.py --pdf2pptx PATH [--keep DIR] [--only NAME]

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from see_through_pictures_test import SIZE, form, image_stream, page_and_slide, photo  # noqa: E402


def oval(w, h):
    """A soft mask that shows the ellipse filling a w x h image."""
    return bytes(255 if ((x + 0.5) / w - 0.5) ** 2 + ((y + 0.5) / h - 0.5) ** 2 < 0.2 else 0
                 for y in range(h) for x in range(w))


def off_share(page, slide):
    """The share of the page's pixels more than 40 away from the slide's."""
    off = sum(1 for y in range(page.height) for x in range(page.width)
              if max(abs(a - b) for a, b in zip(page.getpixel((x, y)), slide.getpixel((x, y)))) > 40)
    return off / (page.width * page.height)


def check_off(limit):
    def check(pdf, package):
        page, slide = page_and_slide(pdf, package)
        share = off_share(page, slide)
        if share > limit:
            return ["%s: %.1f %% of the page is off MuPDF's (at most %.0f %%)"
                    % (os.path.basename(pdf), 100 * share, 100 * limit)]
        return []
    return check


# ---------------------------------------------------------------------------
# A photo in a Type 3 glyph


def make_image_in_type3_glyph(path, bar=False):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    glyph = pdf.make_stream(b"1000 0 d0 q 900 0 0 500 50 300 cm /Im Do Q 0 0 1 rg 50 50 900 150 re f" if bar
                            else b"1000 0 d0 q 900 0 0 700 50 100 cm /Im Do Q")
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3,
                              FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FontBBox=[0, 0, 1000, 1000],
                              CharProcs=pikepdf.Dictionary(a=glyph),
                              Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding,
                                                          Differences=[97, pikepdf.Name.a]),
                              FirstChar=97, LastChar=97, Widths=[1000],
                              Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=photo(pdf))))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(T3=font))
    page.Contents = pdf.make_stream(b"BT /T3 120 Tf 40 90 Td (aaa) Tj ET")
    pdf.save(path)


# ---------------------------------------------------------------------------
# A photo through its own soft mask in a tiling pattern


def make_masked_image_in_pattern(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    image = photo(pdf)
    image.SMask = image_stream(pdf, oval(60, 40), 60, 40, pikepdf.Name.DeviceGray)
    cell = pdf.make_stream(b"q 54 0 0 36 3 2 cm /Im Do Q")
    cell.Type = pikepdf.Name.Pattern
    cell.PatternType, cell.PaintType, cell.TilingType = 1, 1, 1
    cell.BBox = [0, 0, 60, 40]
    cell.XStep, cell.YStep = 60, 40
    cell.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image))
    page.Resources = pikepdf.Dictionary(Pattern=pikepdf.Dictionary(P=cell))
    page.Contents = pdf.make_stream(b"/Pattern cs /P scn 40 40 300 200 re f")
    pdf.save(path)


# ---------------------------------------------------------------------------
# A Lab photo through its own soft mask

LAB_PHOTO = (80, 70, 240, 160)  # x, y, w, h, PDF space
# The quadrants' colours, left to right, top to bottom.
LAB_COLOURS = [(60, 40, 30), (70, -40, 40), (50, 10, -50), (80, 0, 60)]


def lab_to_srgb(lightness, a, b, white=(0.9505, 1.0, 1.089)):
    """CIE L*a*b* (D65) to sRGB bytes."""
    def curve(t):
        return t ** 3 if t >= 6 / 29 else 108 / 841 * (t - 4 / 29)

    t = (lightness + 16) / 116
    x, y, z = curve(t + a / 500) * white[0], curve(t) * white[1], curve(t - b / 200) * white[2]
    linear = (3.240449 * x - 1.537136 * y - 0.498531 * z, -0.969265 * x + 1.876011 * y + 0.041556 * z,
              0.055643 * x - 0.204026 * y + 1.057229 * z)

    def gamma(c):
        c = min(1.0, max(0.0, c))
        return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055

    return tuple(round(255 * gamma(c)) for c in linear)


def lab_photo(pdf, w=60, h=40):
    """A photo of the four LAB_COLOURS in quadrants."""
    import pikepdf

    samples = bytearray()
    for y in range(h):
        for x in range(w):
            lightness, a, b = LAB_COLOURS[(2 if y >= h // 2 else 0) + (1 if x >= w // 2 else 0)]
            samples += bytes((round(lightness * 255 / 100), round((a + 100) * 255 / 200),
                              round((b + 100) * 255 / 200)))
    space = pikepdf.Array([pikepdf.Name.Lab, pikepdf.Dictionary(WhitePoint=[0.9505, 1, 1.089],
                                                                Range=[-100, 100, -100, 100])])
    return image_stream(pdf, bytes(samples), w, h, space)


def make_lab_image_own_mask(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    w, h = 60, 40
    image = lab_photo(pdf, w, h)
    image.SMask = image_stream(pdf, oval(w, h), w, h, pikepdf.Name.DeviceGray)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image))
    x, y, pw, ph = LAB_PHOTO
    page.Contents = pdf.make_stream(b"q %g 0 0 %g %g %g cm /Im Do Q" % (pw, ph, x, y))
    pdf.save(path)


def check_lab_image_own_mask(pdf, package):
    _, slide = page_and_slide(pdf, package)
    x, y, w, h = LAB_PHOTO
    top = SIZE[1] - y - h
    faults = []
    for i, lab in enumerate(LAB_COLOURS):
        # A point well inside the oval in each quadrant, top-down.
        px = x + w * (0.35 if i % 2 == 0 else 0.65)
        py = top + h * (0.35 if i < 2 else 0.65)
        want = lab_to_srgb(*lab)
        got = slide.getpixel((int(px), int(py)))
        if max(abs(a - b) for a, b in zip(want, got)) > 40:
            faults.append("%s: Lab %r shows as %r, not %r" % (os.path.basename(pdf), lab, got, want))
    return faults


# ---------------------------------------------------------------------------
# A see-through group over a photo


def make_backdrop_group_over_photo(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    group = form(pdf, b"0.1 0.2 0.9 rg 0 0 %d %d re f" % SIZE, (0, 0) + SIZE,
                 Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(P=photo(pdf), G=group),
                                        ExtGState=pikepdf.Dictionary(H=pikepdf.Dictionary(ca=0.5)))
    page.Contents = pdf.make_stream(b"q 240 0 0 160 80 70 cm /P Do Q q /H gs /G Do Q")
    pdf.save(path)


# ---------------------------------------------------------------------------
# A line stroked before a photo that covers its middle

LINE_Y = 150  # PDF space; the line runs across the page, 24 points wide
LINE_RED = (230, 26, 26)
COVER_PHOTO = (120, 90, 160, 120)  # x, y, w, h, PDF space


def make_line_under(kind):
    def make(path):
        import pikepdf

        pdf = pikepdf.new()
        page = pdf.add_blank_page(page_size=SIZE)
        image = lab_photo(pdf) if kind == "lab" else photo(pdf)
        if kind in ("masked", "lab"):
            image.SMask = image_stream(pdf, oval(60, 40), 60, 40, pikepdf.Name.DeviceGray)
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image))
        x, y, w, h = COVER_PHOTO
        red = b"%g %g %g" % tuple(c / 255 for c in LINE_RED)
        if kind == "bar":
            line = red + b" rg 20 %d 360 2 re f" % (LINE_Y - 1)
        else:
            line = red + b" RG 24 w 20 %d m 380 %d l S" % (LINE_Y, LINE_Y)
        if kind == "disc":
            # Four quarter arcs through the box's sides' middles.
            k = 0.5523
            cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2, h / 2
            cover = b"0.2 0.7 0.2 rg %g %g m" % (cx + rx, cy)
            for (ax, ay), (bx, by) in (((1, 0), (0, 1)), ((0, 1), (-1, 0)), ((-1, 0), (0, -1)), ((0, -1), (1, 0))):
                cover += b" %g %g %g %g %g %g c" % (cx + rx * (ax + k * bx), cy + ry * (ay + k * by),
                                                   cx + rx * (bx + k * ax), cy + ry * (by + k * ay),
                                                   cx + rx * bx, cy + ry * by)
            cover += b" f"
        else:
            cover = b"q %g 0 0 %g %g %g cm /Im Do Q" % (w, h, x, y)
        page.Contents = pdf.make_stream(line + b" " + cover)
        pdf.save(path)
    return make


def check_line_under(limit):
    """The line is hidden in the middle of the photo and shows beside it
    (and, with an oval mask, in the photo's corners); off MuPDF at most
    limit, when given (MuPDF here draws Lab colours of its own)."""
    def check(pdf, package):
        page, slide = page_and_slide(pdf, package)
        name = os.path.basename(pdf)
        x, y, w, h = COVER_PHOTO
        row = SIZE[1] - LINE_Y
        faults = []

        def red(px):
            return max(abs(a - b) for a, b in zip(slide.getpixel((px, row)), LINE_RED)) <= 40

        if red(x + w // 2):
            faults.append("%s: the line shows over the middle of what covers it" % name)
        if not red(x - 20) or not red(x + w + 20):
            faults.append("%s: the line is gone beside the photo" % name)
        if "masked" in name or "lab" in name:
            if not red(x + 3):
                faults.append("%s: the line is gone outside the photo's oval" % name)
        if limit is not None:
            faults += check_off(limit)(pdf, package)
        return faults
    return check


CASES = [
    ("image-in-type3-glyph.pdf", make_image_in_type3_glyph, check_off(0.02)),
    ("image-and-bar-in-type3-glyph.pdf", lambda path: make_image_in_type3_glyph(path, True), check_off(0.02)),
    ("masked-image-in-pattern.pdf", make_masked_image_in_pattern, check_off(0.03)),
    ("lab-image-own-mask.pdf", make_lab_image_own_mask, check_lab_image_own_mask),
    ("backdrop-group-over-photo.pdf", make_backdrop_group_over_photo, check_off(0.02)),
    ("line-under-photo.pdf", make_line_under("opaque"), check_line_under(0.02)),
    ("line-under-masked-photo.pdf", make_line_under("masked"), check_line_under(0.02)),
    ("line-under-lab-photo.pdf", make_line_under("lab"), check_line_under(None)),
    ("line-under-disc.pdf", make_line_under("disc"), check_line_under(0.02)),
    ("bar-under-photo.pdf", make_line_under("bar"), check_line_under(0.02)),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ('fitz', 'pikepdf', 'lxml', 'PIL'))


if __name__ == "__main__":
    sys.exit(main())
