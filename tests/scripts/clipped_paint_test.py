#!/usr/bin/python3
"""Paint under a clip that is no upright rectangle shows only inside the
clip's path, on pages made here (pycairo, pikepdf) against MuPDF's
rendering at 72 dpi:

  - gradient-shapes-*.pdf: a circle, a triangle, a rounded rectangle and a
    pie slice filled with a linear or radial gradient (pycairo writes each
    as a clip by the shape's path and a shading painted through it);
  - star-over-fill-and-lines.pdf: a star clipping a yellow fill and red
    lines; ellipse-over-fill-and-lines.pdf: a turned ellipse clipping a
    blue fill, a green curve and black lines;
  - ring-even-odd.pdf: an even-odd ring clip over a page-wide fill and
    lines; two-clips.pdf: a circle clip and then a triangle clip over a
    radial shading and a fill; turned-box.pdf: a turned rectangle clip
    over an axial shading and a thin bar.

The slide, composed from its pictures and freeforms, differs from the page
by more than 40 of 255 in at most 2 % of its pixels: a clipped gradient
written as its clip's box, or lines running past the star, differ in far
more.

  /usr/bin/python3 tests/scripts/clipped_paint_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
import slide_layers_test  # noqa: E402

SIZE = (240, 200)
# At most this share of the page's pixels may be more than 40 of 255 off.
MOST_OFF = 0.02


def off_share(pdf, package, limit=40):
    """The share of the page's pixels (MuPDF, 72 dpi) that the composed
    slide shows more than limit (of 255) away in a channel."""
    import fitz
    from PIL import Image, ImageChops

    document = fitz.open(pdf)
    page = document[0].get_pixmap(dpi=72, alpha=False)
    drawn = Image.frombytes("RGB", (page.width, page.height), page.samples)
    # At one pixel a point the slide's pictures, drawn at one pixel a point
    # on whole points, are laid down as they are, not resampled.
    slide_layers_test.ZOOM = 1
    slide = slide_layers_test.compose(package, SIZE).resize(drawn.size, Image.BOX)
    difference = ImageChops.difference(drawn, slide).split()
    worst = ImageChops.lighter(ImageChops.lighter(difference[0], difference[1]), difference[2])
    off = sum(worst.point(lambda v: 255 if v > limit else 0).convert("1").getdata()) // 255
    return off / float(drawn.width * drawn.height)


def checked(name, most_off=MOST_OFF):
    """A check that the slide is at most most_off of its pixels off MuPDF's."""
    def check(pdf, package):
        share = off_share(pdf, package)
        if share > most_off:
            return ["%s: %.1f %% of the page's pixels off MuPDF's (at most %.0f %%)"
                    % (name, 100 * share, 100 * most_off)]
        return []
    return check


# ---------------------------------------------------------------------------
# pycairo pages


def cairo_page(path, draw):
    import cairo

    surface = cairo.PDFSurface(path, *SIZE)
    c = cairo.Context(surface)
    c.set_source_rgb(1, 1, 1)
    c.paint()
    draw(c)
    surface.finish()


def linear(x0, y0, x1, y1, a, b):
    import cairo

    g = cairo.LinearGradient(x0, y0, x1, y1)
    g.add_color_stop_rgb(0, *a)
    g.add_color_stop_rgb(1, *b)
    return g


def radial(cx, cy, r, a, b):
    import cairo

    g = cairo.RadialGradient(cx, cy, 0, cx, cy, r)
    g.add_color_stop_rgb(0, *a)
    g.add_color_stop_rgb(1, *b)
    return g


def draw_circle(c):
    c.arc(120, 100, 70, 0, 2 * math.pi)
    c.set_source(linear(50, 30, 190, 170, (0.9, 0.2, 0.1), (0.1, 0.2, 0.8)))
    c.fill()


def draw_triangle(c):
    c.move_to(120, 20)
    c.line_to(220, 180)
    c.line_to(20, 180)
    c.close_path()
    c.set_source(radial(120, 120, 110, (1, 0.9, 0.2), (0.1, 0.5, 0.1)))
    c.fill()


def draw_rounded(c):
    x, y, w, h, r = 30, 40, 180, 120, 55
    c.new_sub_path()
    c.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    c.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    c.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    c.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    c.close_path()
    c.set_source(linear(30, 0, 210, 0, (0.2, 0.2, 0.2), (0.4, 0.8, 1)))
    c.fill()


def draw_pie(c):
    c.move_to(110, 110)
    c.arc(110, 110, 90, -math.pi / 6, math.pi * 0.9)
    c.close_path()
    c.set_source(radial(110, 110, 90, (1, 1, 1), (0.7, 0, 0.4)))
    c.fill()


def star(c, cx, cy, outer, inner, points=5):
    for k in range(2 * points):
        r = outer if k % 2 == 0 else inner
        a = -math.pi / 2 + k * math.pi / points
        (c.move_to if k == 0 else c.line_to)(cx + r * math.cos(a), cy + r * math.sin(a))
    c.close_path()


def fill_and_lines(c, fill, line):
    c.set_source_rgb(*fill)
    c.rectangle(0, 0, *SIZE)
    c.fill()
    c.set_source_rgb(*line)
    c.set_line_width(4)
    for k in range(-10, 14):
        c.move_to(k * 20, 0)
        c.line_to(k * 20 + 150, SIZE[1])
    c.stroke()


def draw_star(c):
    star(c, 120, 105, 95, 40)
    c.clip()
    fill_and_lines(c, (1, 0.9, 0), (0.9, 0, 0))


def draw_ellipse(c):
    c.save()
    c.translate(120, 100)
    c.rotate(0.5)
    c.scale(100, 55)
    c.arc(0, 0, 1, 0, 2 * math.pi)
    c.restore()
    c.clip()
    fill_and_lines(c, (0.3, 0.5, 1), (0, 0, 0))
    c.set_source_rgb(0, 0.6, 0)
    c.set_line_width(6)
    c.move_to(0, 180)
    c.curve_to(80, -40, 160, 240, 240, 20)
    c.stroke()


# ---------------------------------------------------------------------------
# Raw pages (pikepdf): clips cairo does not write


def raw_page(path, content, shadings=None):
    import pikepdf

    pdf = pikepdf.new()
    resources = pikepdf.Dictionary()
    if shadings:
        resources.Shading = pikepdf.Dictionary({"/" + k: pdf.make_indirect(v) for k, v in shadings.items()})
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, SIZE[0], SIZE[1]], Resources=resources,
                              Contents=pdf.make_stream(content.encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def shading(kind, coords, c0, c1):
    import pikepdf

    return pikepdf.Dictionary(ShadingType=kind, ColorSpace=pikepdf.Name.DeviceRGB, Coords=coords,
                              Extend=[True, True],
                              Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=c0, C1=c1, N=1))


def circle_path(cx, cy, r):
    k = 0.5523 * r
    return ("%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c h "
            % (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
               cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))


LINES = "".join("%d 0 m %d 200 l " % (x, x + 60) for x in range(-60, 260, 16))


def make_ring(path):
    raw_page(path, "q %s %s W* n 0.2 0.7 0.3 rg 0 0 240 200 re f 0.5 0 0.5 RG 3 w %s S Q"
             % (circle_path(120, 100, 90), circle_path(120, 100, 45), LINES))


def make_two_clips(path):
    raw_page(path, "q %s W n 40 10 m 230 100 l 40 190 l h W n /S0 sh 1 0.6 0 rg 0 0 120 200 re f Q"
             % circle_path(110, 100, 95),
             {"S0": shading(3, [120, 100, 0, 120, 100, 100], [1, 1, 0.6], [0.1, 0.1, 0.6])})


def make_turned_box(path):
    raw_page(path, "q 0.8 0.6 -0.6 0.8 110 10 cm 0 0 150 110 re W n /S0 sh 0 0 0 rg 0 50 150 2.5 re f Q",
             {"S0": shading(2, [0, 0, 150, 0], [0.9, 0.1, 0.1], [0.1, 0.9, 0.9])})


CASES = [
    ("gradient-shapes-circle.pdf", lambda path: cairo_page(path, draw_circle), checked("a gradient circle")),
    ("gradient-shapes-triangle.pdf", lambda path: cairo_page(path, draw_triangle), checked("a gradient triangle")),
    ("gradient-shapes-rounded.pdf", lambda path: cairo_page(path, draw_rounded),
     checked("a gradient rounded rectangle")),
    ("gradient-shapes-pie.pdf", lambda path: cairo_page(path, draw_pie), checked("a gradient pie slice")),
    ("star-over-fill-and-lines.pdf", lambda path: cairo_page(path, draw_star),
     checked("a star over a fill and lines")),
    ("ellipse-over-fill-and-lines.pdf", lambda path: cairo_page(path, draw_ellipse),
     checked("an ellipse over a fill, a curve and lines")),
    ("ring-even-odd.pdf", make_ring, checked("an even-odd ring over a fill and lines")),
    ("two-clips.pdf", make_two_clips, checked("a circle and a triangle clip over a shading and a fill")),
    ("turned-box.pdf", make_turned_box, checked("a turned box over a shading and a bar")),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ("fitz", "pikepdf", "lxml", "PIL", "cairo"))


if __name__ == "__main__":
    sys.exit(main())
