#!/usr/bin/python3
"""Shadings painted whole and a poster's backdrop stored once, on pages made
here (raw PDF, pycairo, pikepdf) against PyMuPDF's rendering:

  - side-by-side.pdf: two clipped axial shadings in dark greys whose areas
    touch (20 and 80 points wide, one gradient axis across both): the
    slide shows one dark block, no pixel of it lighter than the page's by
    more than LIGHTER;
  - timetable.pdf (pycairo): a translucent red column, then boxes that
    touch, each a dark clipped vertical gradient with a stroked frame, one
    holding a photo with alpha, each a red word: no box shows a pink band
    (no pixel lighter than the page's by more than LIGHTER);
  - poster.pdf: a 1,190 x 1,928-point page whose backdrop is a knockout
    transparency group drawn at an opacity of 0.5 over the whole page, then
    an opaque near-page panel too large for a picture of its own and four
    coloured panels on it: one picture covers the page, not two copies of
    it, and the slide shows what the page shows.

  /usr/bin/python3 tests/scripts/shaded_boxes_test.py --pdf2pptx PATH [--keep DIR]

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from slide_graphics_test import slide_parts  # noqa: E402
from slide_layers_test import compose  # noqa: E402

# How much lighter (mean of the channels, 0-255) a slide pixel may be than
# the page's.
LIGHTER = 40


def raw_pdf(size, content, resources):
    """A one-page PDF of the content stream; resources are extra objects
    (numbered from 5) named in the page's resource dictionary text."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R /Resources << %s >> >>"
               % (size[0], size[1], resources[0]),
               "<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)] + resources[1]
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def page_image(pdf):
    import fitz
    from PIL import Image

    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(dpi=72, alpha=False)
    return Image.frombytes("RGB", (pix.width, pix.height), pix.samples)


def lighter_pixels(pdf, package, boxes, size):
    """The pixels of the boxes (points, top-down, x0 y0 x1 y1, edges left
    out) at which the slide composed is lighter than the page by more than
    LIGHTER, as (x, y, page, slide)."""
    from PIL import Image

    page = page_image(pdf)
    slide = compose(package, size).resize(page.size, Image.BOX)
    found = []
    for x0, y0, x1, y1 in boxes:
        for y in range(int(y0) + 1, int(y1) - 1):
            for x in range(int(x0) + 1, int(x1) - 1):
                p, s = page.getpixel((x, y)), slide.getpixel((x, y))
                if sum(s) / 3 - sum(p) / 3 > LIGHTER:
                    found.append((x, y, p, s))
    return found


def lighter_faults(name, found):
    if not found:
        return []
    xs = [f[0] for f in found]
    ys = [f[1] for f in found]
    return ["%s: %d pixels lighter than the page by more than %d, within (%d, %d)-(%d, %d), first %r"
            % (name, len(found), LIGHTER, min(xs), min(ys), max(xs), max(ys), found[0])]


# ---------------------------------------------------------------------------
# Two clipped axial shadings side by side

SIDE_BY_SIDE = ("q 150 100 20 100 re W n 100 0 0 100 150 150 cm /Sh1 sh Q\n"
                "q 170 100 80 100 re W n 100 0 0 100 150 150 cm /Sh2 sh Q\n")


def grey_axial(c0, c1):
    return ("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true true] "
            "/Function << /FunctionType 2 /Domain [0 1] /C0 [%g] /C1 [%g] /N 1 >> >>" % (c0, c1))


def make_side_by_side(path):
    with open(path, "wb") as f:
        f.write(raw_pdf((400, 300), SIDE_BY_SIDE,
                        ("/Shading << /Sh1 5 0 R /Sh2 6 0 R >>", [grey_axial(0.2, 0.1), grey_axial(0.25, 0.05)])))


def check_side_by_side(pdf, package):
    # The block: x 150 to 250, PDF y 100 to 200 (top-down 100 to 200).
    return lighter_faults("side-by-side.pdf", lighter_pixels(pdf, package, [(150, 100, 250, 200)], (400, 300)))


# ---------------------------------------------------------------------------
# A timetable column of touching shaded boxes

TIMETABLE_BOXES = ((30, 40, "Main"), (70, 110, "Korn"), (180, 80, "Tool"))


def make_timetable(path):
    import cairo

    surface = cairo.PDFSurface(path, 400, 300)
    c = cairo.Context(surface)
    c.set_source_rgba(0.84, 0.1, 0.12, 0.35)
    c.rectangle(40, 20, 60, 270)
    c.fill()
    for y, h, word in TIMETABLE_BOXES:
        c.save()
        c.rectangle(40, y, 60, h)
        c.clip()
        g = cairo.LinearGradient(0, y, 0, y + h)
        g.add_color_stop_rgb(0, 0.19, 0.19, 0.19)
        g.add_color_stop_rgb(1, 0.06, 0.06, 0.06)
        c.set_source(g)
        c.paint()
        c.restore()
        c.set_source_rgb(0.12, 0.12, 0.12)
        c.set_line_width(0.6)
        c.rectangle(40.5, y + 0.5, 59, h - 1)
        c.stroke()
        c.select_font_face("Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
        c.set_font_size(12)
        c.set_source_rgb(0.84, 0.1, 0.12)
        c.move_to(48, y + 22)
        c.show_text(word)
    # A photo with alpha in the middle box.
    photo = cairo.ImageSurface(cairo.FORMAT_ARGB32, 56, 24)
    p = cairo.Context(photo)
    for py in range(0, 24, 4):
        for px in range(0, 56, 4):
            p.set_source_rgba(px / 56, 0.4 + 0.5 * py / 24, 0.8 - 0.6 * px / 56, 0.3 + 0.7 * ((px + py) % 16) / 16)
            p.rectangle(px, py, 4, 4)
            p.fill()
    c.save()
    c.rectangle(40, 70, 60, 110)
    c.clip()
    c.translate(42, 110)
    c.set_source_surface(photo, 0, 0)
    c.paint()
    c.restore()
    surface.finish()


def check_timetable(pdf, package):
    boxes = [(40, y, 100, y + h) for y, h, _ in TIMETABLE_BOXES]
    return lighter_faults("timetable.pdf", lighter_pixels(pdf, package, boxes, (400, 300)))


# ---------------------------------------------------------------------------
# A poster's knockout backdrop

POSTER = (1190, 1928)
POSTER_PANEL = (40, 40, 1110, 1848)  # PDF space: x, y, w, h


def make_poster(path):
    import pikepdf

    w, h = POSTER
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=POSTER)
    backdrop = pdf.make_stream(("0.2 0.4 0.8 rg 0 0 %d %d re f 0.9 0.6 0.1 rg 0 0 %d %d re f"
                                % (w, h, w, h // 2)).encode())
    backdrop.Type = pikepdf.Name.XObject
    backdrop.Subtype = pikepdf.Name.Form
    backdrop.BBox = [0, 0, w, h]
    backdrop.Group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(B=backdrop),
                                        ExtGState=pikepdf.Dictionary(H=pikepdf.Dictionary(ca=0.5, CA=0.5)))
    ops = ["q /H gs /B Do Q", "0.95 0.95 0.95 rg %g %g %g %g re f" % POSTER_PANEL]
    for i in range(4):
        ops.append("%g 0.3 0.3 rg 80 %d 1030 360 re f" % (0.2 * i, 150 + 420 * i))
    page.Contents = pdf.make_stream(" ".join(ops).encode())
    pdf.save(path)


def check_poster(pdf, package):
    from PIL import Image

    w, h = POSTER
    pictures, _, _ = slide_parts(package)
    faults = []
    # A picture holding most of the page is a copy of the page.
    large = [p["box"] for p in pictures
             if (p["box"][2] - p["box"][0]) * (p["box"][3] - p["box"][1]) > 0.5 * w * h]
    if len(large) != 1:
        faults.append("poster.pdf: %d pictures hold most of the page: %r" % (len(large), large))
    page = page_image(pdf)
    slide = compose(package, POSTER).resize(page.size, Image.BOX)
    off = [(x, y) for y in range(5, h - 5, 20) for x in range(5, w - 5, 20)
           if max(abs(a - b) for a, b in zip(page.getpixel((x, y)), slide.getpixel((x, y)))) > 40]
    if off:
        faults.append("poster.pdf: %d samples differ from the page by more than 40, first at %r" % (len(off), off[0]))
    return faults


CASES = [
    ("side-by-side.pdf", make_side_by_side, check_side_by_side),
    ("timetable.pdf", make_timetable, check_timetable),
    ("poster.pdf", make_poster, check_poster),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ('fitz', 'pikepdf', 'cairo', 'lxml', 'PIL'))


if __name__ == "__main__":
    sys.exit(main())
