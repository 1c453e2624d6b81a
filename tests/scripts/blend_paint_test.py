#!/usr/bin/python3
"""Paint blended with what lies below it, on pages made here (pikepdf, raw
content) against MuPDF's rendering at 72 dpi:

  - multiply-box.pdf, screen-box.pdf, difference-box.pdf: a box filled in
    that blend mode over a photo;
  - multiply-disc.pdf: a disc filled in Multiply over a photo and a grey
    panel;
  - multiply-gradient.pdf: an axial shading painted in Multiply over a
    photo;
  - knockout-discs.pdf: a knockout group of two translucent discs over a
    photo: where they overlap only the later disc shows, over the photo;
  - knockout-plain-group.pdf, knockout-translucent-group.pdf: a knockout
    group of a translucent disc, a transparency group (at full opacity, at
    70 %) of two translucent squares that overlap each other and the disc,
    and a second disc: the squares are laid over each other, and as one
    paint they knock the first disc out;
  - knockout-image.pdf: a knockout group of a translucent disc and a
    translucent photo over part of it: the disc does not show through the
    photo;
  - knockout-in-knockout.pdf: a knockout group of a translucent disc and a
    knockout group of a translucent disc and box, over the photo: the
    inner group is one paint of the outer, so the first disc does not
    show through the second;
  - knockout-in-plain-in-knockout.pdf: a knockout group of a translucent
    disc and a plain group of a translucent square, a knockout group of a
    translucent disc and box and a translucent bar, over the photo: the
    inner knockout group is laid over what the plain group lies over (the
    photo) and its own paint so far, not over the first disc, and the bar
    over the inner group's paint;
  - knockout-blended-gradient.pdf: a knockout group of a red box and a
    gradient in Multiply over part of it, over the photo: the gradient is
    blended with the photo, not with the box;
  - knockout-stencil-image.pdf, knockout-soft-image.pdf,
    knockout-key-image.pdf: a knockout group of a disc and a translucent
    photo with a stencil mask, a soft mask or a colour key of its own: the
    disc does not show through the photo where the photo paints, and shows
    where its mask hides it. MuPDF draws such a photo (stencil, soft mask)
    in a knockout group without its opacity, unlike the same photo over
    the same white outside one, so the slide is held against the page as
    it is to look drawn without the group: the photo's shape painted white
    over the disc first;
  - part-*-box.pdf: a blue box in one of seven blend modes, part over a
    photo, part over bare paper, where the page blends it with nothing and
    it keeps its colour;
  - turned-difference-gradient.pdf: a gradient in a group turned a
    quarter and drawn in Difference, part over a photo, part over paper;
  - white-page-*-box.pdf: a blue box in Screen, Lighten or Difference over
    a page filled white, which it blends with as with any paint;
    white-pattern-*-box.pdf, white-masked-*-box.pdf: a box in Difference
    or Screen over white laid by a tiling pattern over the page, or by a
    fill of the page through a soft mask that shows its left half: white
    paint all the same;
  - caret-annotation.pdf: a Caret annotation whose appearance fills a
    yellow triangle in Difference: laid over the page as composed, paper
    included, it shows blue; caret-in-page.pdf: the same triangle in the
    page's own content over bare paper stays yellow;
  - bars-*.pdf: 10 to 120 bars in Multiply on a pale panel, each a bar's
    width from the next; 60 such bars 3.83 points wide, their right sides
    between whole points;
  - part-*-photo.pdf: the photo drawn in one of five blend modes, part
    over a blue panel, part over bare paper, where it keeps its own
    colours; part-difference-small-image.pdf, part-difference-stencil.pdf:
    a 2 by 2 inline image, a stencil mask painted blue, so;
  - part-type*-mesh.pdf: a triangle mesh (free-form, lattice) in
    Difference over a narrow photo and the paper beside it.

The slide, composed from its pictures and freeforms, differs from the page
by more than 40 of 255 in at most 5 % of its pixels (2 % for the knockout
groups of a group, an image or a knockout group, 6 % for paint part over
a photo, 3 % over a white page): a blended box written
as an opaque box of its own colour differs in far more. Where the knockout
discs overlap, the slide's colour is within 12 of 255 of MuPDF's: drawn
without knockout, the earlier disc shows there too.

  /usr/bin/python3 tests/scripts/blend_paint_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import clipped_paint_test  # noqa: E402
import oracle_check  # noqa: E402
import slide_layers_test  # noqa: E402

# The page size of clipped_paint_test, whose measure of the slide is used.
SIZE = clipped_paint_test.SIZE
MOST_OFF = 0.05
# The photo alone is some 4.6 % off; a box part over it, part over paper.
PART_OFF = 0.06
# Paint over a page filled white has no photo to differ by.
WHITE_PAGE_OFF = 0.03
# Where the knockout discs overlap (points from the top-left), and how far
# the slide's mean colour there may be from MuPDF's.
LENS = (112, 88, 128, 112)
LENS_TOLERANCE = 12


def photo(pdf, w=60, h=40):
    import pikepdf

    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes((int(255 * x / w), int(255 * (0.4 + 0.5 * y / h)), int(255 * (0.8 - 0.6 * x / w))))
    return pdf.make_stream(bytes(data), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h,
                           ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8)


def circle_path(cx, cy, r):
    k = 0.5523 * r
    return ("%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c h "
            % (cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
               cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy))


PHOTO = "q 200 0 0 160 20 20 cm /Im0 Do Q "


def blend_page(path, content, mode=None, shading=None, form=None, extra=None, photo_below=PHOTO, page_extra=None):
    """A page of content over the photo (photo_below: the content placing
    it, or none), with /GB a state of the blend mode given, /S0 the shading
    and /Fm0 the form (content, resources, group) when given; the form's
    resources hold /Im0 too, and extra(pdf, form resources) may add to
    them. page_extra(pdf, page resources, page) may add to the page."""
    import pikepdf

    pdf = pikepdf.new()
    resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=photo(pdf)))
    if mode:
        resources.ExtGState = pikepdf.Dictionary(GB=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState,
                                                                        BM=pikepdf.Name("/" + mode)))
    if shading:
        # A stream shading is made for the document by the function given.
        resources.Shading = pikepdf.Dictionary(S0=pdf.make_indirect(shading(pdf) if callable(shading) else shading))
    if form:
        body, form_resources, group = form
        form_resources.XObject = pikepdf.Dictionary(Im0=resources.XObject.Im0)
        if extra:
            extra(pdf, form_resources)
        resources.XObject.Fm0 = pdf.make_stream(body.encode(), Type=pikepdf.Name.XObject,
                                                Subtype=pikepdf.Name.Form, BBox=[0, 0, SIZE[0], SIZE[1]],
                                                Resources=form_resources, Group=group)
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, SIZE[0], SIZE[1]], Resources=resources,
                              Contents=pdf.make_stream(((photo_below or "") + content).encode()))
    if page_extra:
        page_extra(pdf, resources, page)
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def axial(c0, c1):
    import pikepdf

    return pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[40, 0, 200, 0],
                              Extend=[True, True],
                              Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=c0, C1=c1, N=1))


def make_box(mode, colour):
    return lambda path: blend_page(path, "/GB gs %g %g %g rg 50 40 140 120 re f" % colour, mode)


# A blue box over a narrower photo's right part and the bare paper beyond
# it: over the paper it shows as it is, blended with nothing.
def make_part_box(mode):
    return lambda path: blend_page(path, "/GB gs 0.1 0.3 0.9 rg 90 60 140 110 re f", mode,
                                   photo_below="q 120 0 0 160 20 20 cm /Im0 Do Q ")


# A page filled white, as exports often are, then a blue box: it blends
# with the white paint.
def make_white_page_box(mode):
    return lambda path: blend_page(path, "1 g 0 0 %d %d re f /GB gs 0.1 0.3 0.9 rg 50 40 140 120 re f" % SIZE, mode,
                                   photo_below=None)


# White laid over the page by a tiling pattern of white cells, or by a
# white fill of the page through a soft mask (the luminosity of a form
# white on its left half, black on its right), then a box in the mode:
# over the white paint it blends with it, over the paper beside it not.
def make_white_paint_box(mode, how):
    import pikepdf

    def add(pdf, resources, page):
        if how == "pattern":
            resources.Pattern = pikepdf.Dictionary(P=pdf.make_stream(
                b"1 g 0 0 20 20 re f", Type=pikepdf.Name.Pattern, PatternType=1, PaintType=1, TilingType=1,
                BBox=[0, 0, 20, 20], XStep=20, YStep=20, Resources=pikepdf.Dictionary()))
            return
        mask = pdf.make_stream(b"0 g 0 0 %d %d re f 1 g 0 0 %d %d re f" % (SIZE[0], SIZE[1], SIZE[0] // 2, SIZE[1]),
                               Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, SIZE[0], SIZE[1]],
                               Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB))
        resources.ExtGState.M = pikepdf.Dictionary(SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask,
                                                                            S=pikepdf.Name.Luminosity, G=mask))
    white = "/Pattern cs /P scn" if how == "pattern" else "/M gs 1 g"
    return lambda path: blend_page(path, "q %s 0 0 %d %d re f Q /GB gs 0.2 0.6 0.9 rg 50 40 140 120 re f"
                                   % (white, SIZE[0], SIZE[1]), mode, photo_below=None, page_extra=add)


# A yellow triangle filled in Difference: in a Caret annotation's
# appearance, or in the page's own content.
CARET = "1 1 0 rg 0 0 m 50 100 l 100 0 l h f"


def make_caret(annotation):
    import pikepdf

    def add(pdf, resources, page):
        appearance = pdf.make_stream(("/GB gs " + CARET).encode(), Type=pikepdf.Name.XObject,
                                     Subtype=pikepdf.Name.Form, BBox=[0, 0, 100, 100],
                                     Resources=pikepdf.Dictionary(ExtGState=resources.ExtGState))
        page.Annots = pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Caret, Rect=[70, 50, 170, 150], C=[0, 0, 1], F=4,
            AP=pikepdf.Dictionary(N=appearance)))])
    if annotation:
        return lambda path: blend_page(path, "", "Difference", photo_below=None, page_extra=add)
    return lambda path: blend_page(path, "q 1 0 0 1 70 50 cm /GB gs " + CARET + " Q", "Difference", photo_below=None)


# Bars in Multiply on a pale panel, forty to a row: 3 points wide and 2
# apart on whole points (where MuPDF's edges are sharp too), or 3.83 wide,
# their right sides between whole points.
def make_bars(count, width=3, step=5, left=15):
    def make(path):
        rows = (count + 39) // 40
        height = (160.0 - 10 * (rows - 1)) / rows
        bars = "".join("%.3f %.3f %.3f %.3f re f " % (left + step * (i % 40), 20 + (i // 40) * (height + 10), width,
                                                        height)
                       for i in range(count))
        blend_page(path, "0.95 0.92 0.8 rg 5 10 230 180 re f /GB gs 0.2 0.4 0.8 rg " + bars, "Multiply",
                   photo_below=None)
    return make


# A gradient in a group turned a quarter and drawn in Difference, part over
# the photo, part over paper: over the paper it keeps its colours.
def make_turned_difference_gradient(path):
    import pikepdf

    body = "q 0 0 240 200 re W n /S0 sh Q"
    group = pikepdf.Dictionary(S=pikepdf.Name.Transparency)

    def shading(pdf, form_resources):
        form_resources.Shading = pikepdf.Dictionary(S0=pdf.make_indirect(axial([1, 0.4, 0.7], [0.9, 0.1, 0.5])))
    blend_page(path, "q /GB gs 0 0.5 -0.5 0 200 40 cm /Fm0 Do Q", "Difference",
               form=(body, pikepdf.Dictionary(), group), extra=shading,
               photo_below="q 100 0 0 160 20 20 cm /Im0 Do Q ")


# The photo in a blend mode over the right part of a blue panel and the
# paper beside it: over the paper it shows its own colours.
PANEL = "0.1 0.3 0.9 rg 20 20 100 160 re f "


def make_part_photo(mode):
    return lambda path: blend_page(path, PANEL + "/GB gs q 140 0 0 120 80 40 cm /Im0 Do Q", mode, photo_below=None)


def make_part_small_image(path):
    image = "BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff8000 00c040 2020ff e0e020> EI"
    blend_page(path, PANEL + "/GB gs q 140 0 0 120 80 40 cm " + image + " Q", "Difference", photo_below=None)


# A stencil mask of four blocks painted blue in Difference so.
def make_part_stencil(path):
    mask = "BI /W 8 /H 8 /IM true /BPC 1 /F /AHx ID f0f0f0f00f0f0f0f> EI"
    blend_page(path, PANEL + "/GB gs 0.1 0.3 0.9 rg q 140 0 0 120 80 40 cm " + mask + " Q", "Difference",
               photo_below=None)


def mesh(kind):
    """A free-form (4) or lattice-form (5) triangle mesh over x 20-220,
    y 20-180, its colours running from orange to violet: (dictionary
    entries, data)."""
    import struct

    import pikepdf

    x0, y0, x1, y1 = 20, 20, 220, 180
    colours = {(0, 0): (255, 140, 0), (1, 0): (200, 40, 160), (0, 1): (250, 220, 60), (1, 1): (120, 40, 220)}

    def vertex(u, v):
        return struct.pack(">HH", x0 + (x1 - x0) * u, y0 + (y1 - y0) * v) + bytes(colours[(u, v)])

    common = dict(ColorSpace=pikepdf.Name.DeviceRGB, BitsPerCoordinate=16, BitsPerComponent=8,
                  Decode=[0, 65535, 0, 65535, 0, 1, 0, 1, 0, 1])
    if kind == 4:
        data = b"".join(b"\0" + vertex(*c) for c in ((0, 0), (1, 0), (1, 1), (0, 0), (1, 1), (0, 1)))
        return dict(ShadingType=4, BitsPerFlag=8, **common), data
    data = b"".join(vertex(*c) for c in ((0, 0), (1, 0), (0, 1), (1, 1)))
    return dict(ShadingType=5, VerticesPerRow=2, **common), data


def make_part_mesh(kind):
    def make(path):
        entries, data = mesh(kind)
        blend_page(path, "/GB gs /S0 sh", "Difference", shading=lambda pdf: pdf.make_stream(data, **entries),
                   photo_below="q 100 0 0 160 20 20 cm /Im0 Do Q ")
    return make


def make_disc(path):
    blend_page(path, "0.5 0.5 0.5 rg 130 30 100 140 re f /GB gs 0.1 0.6 0.9 rg %s f"
               % circle_path(120, 100, 70), "Multiply")


def make_gradient(path):
    blend_page(path, "q 40 50 160 100 re W n /GB gs /S0 sh Q", "Multiply", shading=axial([1, 0.8, 0], [0.3, 0.4, 1]))


def make_knockout(path):
    import pikepdf

    states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5))
    body = "/GA gs 0 0 0 rg %s f 0.1 0.2 0.9 rg %s f" % (circle_path(90, 100, 50), circle_path(150, 100, 50))
    group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)
    blend_page(path, "/Fm0 Do", form=(body, pikepdf.Dictionary(ExtGState=states), group))


def make_plain_in_knockout(path, group_opacity):
    import pikepdf

    pdf_states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5),
                                    GD=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.9),
                                    GG=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=group_opacity))
    squares = "/GD gs 0.1 0 0.5 rg 50 50 90 90 re f /GA gs 1 0.6 0 rg 90 70 90 90 re f"
    group = pikepdf.Dictionary(S=pikepdf.Name.Transparency)
    inner = ("/GA gs 0.9 0 0 rg %s f /GG gs /Fm1 Do /GA gs 0.1 0.2 0.9 rg %s f"
             % (circle_path(70, 150, 45), circle_path(200, 60, 30)))

    def extra(pdf, resources):
        resources.XObject.Fm1 = pdf.make_stream(squares.encode(), Type=pikepdf.Name.XObject,
                                                Subtype=pikepdf.Name.Form, BBox=[0, 0, SIZE[0], SIZE[1]],
                                                Resources=pikepdf.Dictionary(ExtGState=pdf_states), Group=group)
    knockout = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)
    blend_page(path, "/Fm0 Do", form=(inner, pikepdf.Dictionary(ExtGState=pdf_states), knockout), extra=extra)


def make_image_in_knockout(path):
    import pikepdf

    states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.6))
    inner = "/GA gs 0.9 0.1 0.1 rg %s f q 120 0 0 100 80 60 cm /Im0 Do Q" % circle_path(90, 100, 60)
    knockout = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)
    blend_page(path, "1 1 1 rg 0 0 %d %d re f /Fm0 Do" % SIZE,
               form=(inner, pikepdf.Dictionary(ExtGState=states), knockout), photo_below=None)


# A knockout group of a red disc at 90 % opacity and a photo at 50 %
# with a mask of its own over part of it, on white: where the photo paints,
# the disc does not show through it; where its mask hides it, the disc
# shows. STENCIL hides the photo's upper right half (a sample of 1 hides);
# the soft mask, its right half; the colour key, its left third (the
# photo's red runs from 0 to 255 left to right).
def stencil_bits(w, h):
    rows = bytearray()
    for y in range(h):
        bits = [1 if x > w * y / h else 0 for x in range(w)] + [0] * (-w % 8)
        rows += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return bytes(rows)


def masked_photo(pdf, mask):
    import pikepdf

    image = photo(pdf)
    w, h = int(image.Width), int(image.Height)
    if mask == "stencil":
        image.Mask = pdf.make_stream(stencil_bits(w, h), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                                     Width=w, Height=h, ImageMask=True, BitsPerComponent=1)
    elif mask == "soft":
        data = bytes(255 if x < w // 2 else 0 for y in range(h) for x in range(w))
        image.SMask = pdf.make_stream(data, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w,
                                      Height=h, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8)
    else:
        image.Mask = [0, 85, 0, 255, 0, 255]
    return image


PHOTO_BOX = "120 0 0 100 80 60 cm"


def masked_image_page(path, mask, knockout):
    """The page with the photo in a knockout group (knockout true), or the
    same page as it is to look drawn without one: the photo's shape is
    painted white (the group's backdrop) over the disc first."""
    import pikepdf

    states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.9),
                                GI=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5))
    shape = ""
    if not knockout:
        shape = {"stencil": "q 1 g %s /Sh Do Q " % PHOTO_BOX, "soft": "q 1 g 80 60 60 100 re f Q ",
                 "key": "q 1 g 120 60 80 100 re f Q "}[mask]
    inner = "/GA gs 0.9 0.1 0.1 rg %s f %s/GI gs q %s /Im1 Do Q" % (circle_path(100, 100, 60), shape, PHOTO_BOX)

    def extra(pdf, resources):
        import pikepdf

        resources.XObject.Im1 = masked_photo(pdf, mask)
        # The stencil's shape as a mask of its own: a sample of 0 paints.
        resources.XObject.Sh = pdf.make_stream(stencil_bits(60, 40), Type=pikepdf.Name.XObject,
                                               Subtype=pikepdf.Name.Image, Width=60, Height=40, ImageMask=True,
                                               BitsPerComponent=1)
    group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=knockout)
    blend_page(path, "1 1 1 rg 0 0 %d %d re f /Fm0 Do" % SIZE,
               form=(inner, pikepdf.Dictionary(ExtGState=states), group), extra=extra, photo_below=None)


def checked_as_drawn(name, mask):
    """Checks the slide against the page drawn without the knockout group:
    MuPDF draws a masked image in a knockout group without its opacity,
    though it draws it with that opacity over the same white outside one."""
    def check(pdf, package):
        expected = pdf + ".expected.pdf"
        masked_image_page(expected, mask, False)
        share = clipped_paint_test.off_share(expected, package)
        if share > 0.02:
            return ["%s: %.1f %% of the page's pixels off MuPDF's (at most 2 %%)" % (name, 100 * share)]
        return []
    return check


# A knockout group of a translucent red disc and a knockout group of a
# translucent blue disc over part of it and a translucent green box, over
# the photo: the inner group is one paint of the outer, laid over the
# photo, so the red disc does not show through the blue one.
def make_knockout_in_knockout(path):
    import pikepdf

    states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5),
                                GO=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=1))
    inner = ("/GA gs 0 0.1 1 rg %s f 0.1 0.7 0.2 rg 150 40 70 60 re f"
             % circle_path(125, 110, 55))
    # The inner group is drawn at full opacity, its paints at half.
    outer = "/GA gs 1 0 0 rg %s f /GO gs /Fm1 Do" % circle_path(90, 100, 55)
    knockout = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)

    def extra(pdf, resources):
        resources.XObject.Fm1 = pdf.make_stream(inner.encode(), Type=pikepdf.Name.XObject,
                                                Subtype=pikepdf.Name.Form, BBox=[0, 0, SIZE[0], SIZE[1]],
                                                Resources=pikepdf.Dictionary(ExtGState=states),
                                                Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True))
    blend_page(path, "/Fm0 Do", form=(outer, pikepdf.Dictionary(ExtGState=states), knockout), extra=extra)


# A knockout group of a translucent red disc and a plain group of a
# translucent purple square, a knockout group (a translucent blue disc over
# the red one and the square, a translucent green box) and a yellow bar
# across the blue disc, over the photo: the plain group is one paint of the
# outer group, so the inner group is laid over the photo where the square
# has not painted (the red disc does not show through the blue one), over
# the square where it has, and the bar over the blue disc.
def make_knockout_in_plain_in_knockout(path):
    import pikepdf

    states = pikepdf.Dictionary(GA=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=0.5),
                                GO=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, ca=1))
    knockout = pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)
    inner = "/GA gs 0 0.1 1 rg %s f 0.1 0.7 0.2 rg 150 40 70 60 re f" % circle_path(125, 110, 55)
    plain = "/GA gs 0.5 0 0.6 rg 120 110 80 70 re f /GO gs /Fm2 Do /GA gs 1 0.9 0 rg 60 70 150 40 re f"
    outer = "/GA gs 1 0 0 rg %s f /GO gs /Fm1 Do" % circle_path(90, 100, 55)

    def extra(pdf, resources):
        def form(body, group):
            return pdf.make_stream(body.encode(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                                   BBox=[0, 0, SIZE[0], SIZE[1]], Group=group,
                                   Resources=pikepdf.Dictionary(ExtGState=states, XObject=resources.XObject))
        resources.XObject.Fm2 = form(inner, knockout)
        resources.XObject.Fm1 = form(plain, pikepdf.Dictionary(S=pikepdf.Name.Transparency))
    blend_page(path, "/Fm0 Do", form=(outer, pikepdf.Dictionary(ExtGState=states), knockout), extra=extra)


# A knockout group of a red box and a gradient in Multiply over part of it,
# over the photo: the gradient, one paint of the group, is blended with the
# photo below the group, not with the red box.
def make_blended_gradient_in_knockout(path):
    import pikepdf

    body = "0.9 0.1 0.1 rg 30 40 120 120 re f q /GB gs 90 30 130 140 re W n /S0 sh Q"
    states = pikepdf.Dictionary(GB=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, BM=pikepdf.Name.Multiply))

    def shading(pdf, form_resources):
        form_resources.Shading = pikepdf.Dictionary(S0=pdf.make_indirect(axial([1, 0.9, 0.2], [0.3, 0.8, 1])))
    blend_page(path, "/Fm0 Do", form=(body, pikepdf.Dictionary(ExtGState=states),
                                      pikepdf.Dictionary(S=pikepdf.Name.Transparency, K=True)), extra=shading)


def checked(name, most_off=MOST_OFF):
    return clipped_paint_test.checked(name, most_off)


def mean_colour(image, box):
    x0, y0, x1, y1 = box
    pixels = [image.getpixel((x, y)) for y in range(y0, y1) for x in range(x0, x1)]
    return [sum(p[k] for p in pixels) / len(pixels) for k in range(3)]


def check_knockout(pdf, package):
    import fitz
    from PIL import Image

    faults = checked("knockout discs")(pdf, package)
    document = fitz.open(pdf)
    page = document[0].get_pixmap(dpi=72, alpha=False)
    drawn = Image.frombytes("RGB", (page.width, page.height), page.samples)
    slide_layers_test.ZOOM = 1
    slide = slide_layers_test.compose(package, SIZE).resize(drawn.size, Image.BOX)
    want, got = mean_colour(drawn, LENS), mean_colour(slide, LENS)
    if max(abs(a - b) for a, b in zip(want, got)) > LENS_TOLERANCE:
        faults.append("knockout discs: where they overlap the slide shows %s, MuPDF %s (the earlier disc "
                      "is not knocked out)" % ([round(v) for v in got], [round(v) for v in want]))
    return faults


CASES = [
    ("multiply-box.pdf", make_box("Multiply", (0.2, 0.5, 1)), checked("a Multiply box over a photo")),
    ("screen-box.pdf", make_box("Screen", (1, 0.6, 0.2)), checked("a Screen box over a photo")),
    ("difference-box.pdf", make_box("Difference", (0.9, 0.9, 0.9)), checked("a Difference box over a photo")),
    ("multiply-disc.pdf", make_disc, checked("a Multiply disc over a photo and a panel")),
    ("multiply-gradient.pdf", make_gradient, checked("a Multiply gradient over a photo")),
    ("knockout-discs.pdf", make_knockout, check_knockout),
    ("knockout-plain-group.pdf", lambda path: make_plain_in_knockout(path, 1),
     checked("a plain group in a knockout group", 0.02)),
    ("knockout-translucent-group.pdf", lambda path: make_plain_in_knockout(path, 0.7),
     checked("a group at 70 % opacity in a knockout group", 0.02)),
    ("knockout-image.pdf", make_image_in_knockout, checked("a translucent photo in a knockout group", 0.02)),
    ("knockout-in-knockout.pdf", make_knockout_in_knockout,
     checked("a knockout group in a knockout group", 0.02)),
    ("knockout-in-plain-in-knockout.pdf", make_knockout_in_plain_in_knockout,
     checked("a knockout group in a plain group in a knockout group", 0.02)),
    ("knockout-blended-gradient.pdf", make_blended_gradient_in_knockout,
     checked("a Multiply gradient in a knockout group", 0.02)),
]
CASES += [("knockout-%s-image.pdf" % mask, lambda path, mask=mask: masked_image_page(path, mask, True),
           checked_as_drawn("a translucent photo with a %s mask in a knockout group" % mask, mask))
          for mask in ("stencil", "soft", "key")]
CASES += [("part-%s-box.pdf" % mode.lower(), make_part_box(mode),
           clipped_paint_test.checked("a %s box part over a photo, part over paper" % mode, PART_OFF))
          for mode in ("Multiply", "Screen", "Lighten", "Difference", "Luminosity", "SoftLight", "Exclusion")]
CASES += [("turned-difference-gradient.pdf", make_turned_difference_gradient,
           clipped_paint_test.checked("a gradient in a turned Difference group part over a photo", PART_OFF))]
CASES += [("white-page-%s-box.pdf" % mode.lower(), make_white_page_box(mode),
           clipped_paint_test.checked("a %s box over a white-filled page" % mode, WHITE_PAGE_OFF))
          for mode in ("Screen", "Lighten", "Difference")]
WHITE_PAINT = {"pattern": "a tiling pattern", "masked": "a fill through a soft mask"}
CASES += [("white-%s-%s-box.pdf" % (how, mode.lower()), make_white_paint_box(mode, how),
           clipped_paint_test.checked("a %s box over white paint laid by %s" % (mode, WHITE_PAINT[how]),
                                      WHITE_PAGE_OFF))
          for how in ("pattern", "masked") for mode in ("Difference", "Screen")]
CASES += [("caret-annotation.pdf", make_caret(True),
           clipped_paint_test.checked("a Caret annotation's yellow in Difference", WHITE_PAGE_OFF)),
          ("caret-in-page.pdf", make_caret(False),
           clipped_paint_test.checked("a yellow triangle in Difference in the page's content", WHITE_PAGE_OFF))]
CASES += [("bars-%d.pdf" % count, make_bars(count), checked("%d Multiply bars on a pale panel" % count))
          for count in (10, 60, 101, 120)]
CASES += [("bars-60-between-points.pdf", make_bars(60, 3.83),
           checked("60 Multiply bars 3.83 points wide on a pale panel"))]
CASES += [("part-%s-photo.pdf" % mode.lower(), make_part_photo(mode),
           clipped_paint_test.checked("a photo in %s part over a panel, part over paper" % mode, PART_OFF))
          for mode in ("Screen", "Lighten", "Difference", "Luminosity", "SoftLight")]
CASES += [("part-difference-small-image.pdf", make_part_small_image,
           clipped_paint_test.checked("a small image in Difference part over a panel, part over paper", PART_OFF)),
          ("part-difference-stencil.pdf", make_part_stencil,
           clipped_paint_test.checked("a stencil mask in Difference part over a panel, part over paper", PART_OFF))]
CASES += [("part-type%d-mesh.pdf" % kind, make_part_mesh(kind),
           clipped_paint_test.checked("a shading of type %d in Difference part over a photo, part over paper"
                                      % kind, PART_OFF))
          for kind in (4, 5)]


def main():
    return oracle_check.run_conversion_cases(CASES, ("fitz", "pikepdf", "lxml", "PIL"))


if __name__ == "__main__":
    sys.exit(main())
