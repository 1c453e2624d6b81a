#!/usr/bin/python3
"""Fills and strokes drawn through a graphics state's soft mask show
through that mask, on pages made here (pikepdf) against MuPDF's rendering
at 72 dpi:

  - fill-*.pdf: a page-wide blue fill through a luminosity mask (a white
    disc on black; a black disc over a white backdrop /BC; a white disc on
    black under a transfer function /TR) or an alpha mask (a disc's
    coverage; the same with a /BC, which an alpha mask ignores; under the
    /Identity transfer);
  - stroke-*.pdf: wide strokes through a luminosity ramp and through a
    disc's coverage, and a fill and stroke at once through a ramp;
  - soft-shadow.pdf: a grey box through a radial white-to-black mask;
  - form-fill-beside-masked-image.pdf: a form that is no transparency
    group, drawn under the mask, holding an image with a soft mask of its
    own and a fill: the fill keeps the state's mask;
  - oval-with-label-*.pdf: a photo through a mask whose group paints an
    oval and a small label in a font program (alpha and luminosity): the
    label, which the page raster does not draw, is left out of the mask,
    and the photo is the oval;
  - fading-box-with-caption.pdf: a red box through a mask of a ramp and a
    caption: the box fades;
  - trivial-*.pdf: a fill and a line through a mask that hides nothing of
    them (a white luminosity page, an opaque alpha page), and a star and a
    line through a white rectangle round them: they stay a picture of the
    fill and a freeform line, as without the mask.

The slide, composed from its pictures and freeforms, differs from the page
by more than 40 of 255 in at most 3 % of its pixels: paint laid down as an
opaque box where the mask hides it differs in far more.

  /usr/bin/python3 tests/scripts/masked_paint_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from clipped_paint_test import SIZE, checked, circle_path  # noqa: E402
from see_through_pictures_test import form, image_stream, photo  # noqa: E402
from slide_graphics_test import slide_parts  # noqa: E402

# At most this share of the page's pixels may be more than 40 of 255 off.
MOST_OFF = 0.03

DISC = circle_path(120, 100, 70)
WHOLE = "0 0 240 200 re "


def group(pdf, content, resources=None):
    """A transparency group over the page, the mask's form."""
    import pikepdf

    entries = dict(Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB))
    if resources is not None:
        entries["Resources"] = resources
    return form(pdf, content.encode(), (0, 0) + SIZE, **entries)


def ramp(coords, c0, c1, kind=2):
    import pikepdf

    return pikepdf.Dictionary(ShadingType=kind, ColorSpace=pikepdf.Name.DeviceRGB, Coords=coords,
                              Extend=[True, True],
                              Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=c0, C1=c1, N=1))


def transfer():
    """A transfer function that keeps the mask's values (the oracle draws
    masks without their transfer functions)."""
    import pikepdf

    return pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0], C1=[1], N=1)


def pikepdf_name(name):
    import pikepdf

    return pikepdf.Name("/" + name)


def label_font():
    import pikepdf

    return pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                              BaseFont=pikepdf.Name("/Helvetica-Bold"))


def masked_page(path, subtype, mask_content, paint, mask_resources=None, page_resources=None, **mask_entries):
    """A page whose content paint runs under /M gs, a soft mask of subtype
    ("Luminosity" or "Alpha") whose group draws mask_content."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    mask = pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name("/" + subtype),
                              G=group(pdf, mask_content, mask_resources(pdf) if mask_resources else None))
    for key, value in mask_entries.items():
        mask[pikepdf.Name("/" + key)] = value
    resources = page_resources(pdf) if page_resources else pikepdf.Dictionary()
    resources.ExtGState = pikepdf.Dictionary(M=pikepdf.Dictionary(SMask=mask))
    page.Resources = resources
    page.Contents = pdf.make_stream(("q /M gs %s Q" % paint).encode())
    pdf.save(path)


def shading_resources(**shadings):
    import pikepdf

    return lambda pdf: pikepdf.Dictionary(Shading=pikepdf.Dictionary({"/" + k: v for k, v in shadings.items()}))


BLUE_PAGE = "0.1 0.3 0.9 rg " + WHOLE + "f"
WHITE_DISC_ON_BLACK = "0 g " + WHOLE + "f 1 g " + DISC + "f"
STROKES = "0.8 0.1 0.1 RG 24 w %s S 0 0.5 0.2 RG 10 w 20 30 m 220 170 l S" % circle_path(120, 100, 60)
LEFT_TO_RIGHT = ramp([20, 0, 220, 0], [1, 1, 1], [0, 0, 0])


def form_beside_image(pdf):
    """A form that is no group: an image with a disc of its own as mask in
    the lower left, and a green fill over the page's right half."""
    import pikepdf

    w, h = 40, 40
    disc = bytes(255 if ((x + 0.5) / w - 0.5) ** 2 + ((y + 0.5) / h - 0.5) ** 2 < 0.2 else 0
                 for y in range(h) for x in range(w))
    image = photo(pdf, w, h)
    image.SMask = image_stream(pdf, disc, w, h, pikepdf.Name.DeviceGray)
    holder = form(pdf, b"q 60 0 0 60 10 10 cm /Im Do Q 0.1 0.6 0.2 rg 120 0 120 200 re f", (0, 0) + SIZE,
                  Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image)))
    return pikepdf.Dictionary(XObject=pikepdf.Dictionary(F=holder))


def photo_resources(pdf):
    import pikepdf

    return pikepdf.Dictionary(XObject=pikepdf.Dictionary(P=photo(pdf)))


def font_resources(**shadings):
    import pikepdf

    def make(pdf):
        resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=label_font()))
        if shadings:
            resources.Shading = pikepdf.Dictionary({"/" + k: v for k, v in shadings.items()})
        return resources
    return make


OVAL = "q 1 0 0 0.6 0 40 cm %s Q " % circle_path(120, 100, 100)
LABEL = "BT /F1 9 Tf 20 12 Td (mask label) Tj ET"
PHOTO = "q 200 0 0 140 20 30 cm /P Do Q"


def case(name, description, make):
    return (name, make, checked(description, MOST_OFF))


CASES = [
    case("fill-luminosity.pdf", "a fill through a white disc's luminosity",
         lambda p: masked_page(p, "Luminosity", WHITE_DISC_ON_BLACK, BLUE_PAGE)),
    case("fill-luminosity-backdrop.pdf", "a fill through a black disc over a white backdrop",
         lambda p: masked_page(p, "Luminosity", "0 g " + DISC + "f", BLUE_PAGE, BC=[1, 1, 1])),
    case("fill-luminosity-transfer.pdf", "a fill through a disc's luminosity and a transfer function",
         lambda p: masked_page(p, "Luminosity", WHITE_DISC_ON_BLACK, BLUE_PAGE, TR=transfer())),
    case("fill-alpha.pdf", "a fill through a disc's coverage",
         lambda p: masked_page(p, "Alpha", "0.5 0 0 rg " + DISC + "f", BLUE_PAGE)),
    case("fill-alpha-backdrop.pdf", "a fill through a disc's coverage, a backdrop given",
         lambda p: masked_page(p, "Alpha", "0.5 0 0 rg " + DISC + "f", BLUE_PAGE, BC=[1, 1, 1])),
    case("fill-alpha-transfer.pdf", "a fill through a disc's coverage and the identity transfer",
         lambda p: masked_page(p, "Alpha", "0.5 0 0 rg " + DISC + "f", BLUE_PAGE, TR=pikepdf_name("Identity"))),
    case("stroke-luminosity.pdf", "strokes through a luminosity ramp",
         lambda p: masked_page(p, "Luminosity", "/R sh", STROKES, mask_resources=shading_resources(R=LEFT_TO_RIGHT))),
    case("stroke-alpha.pdf", "strokes through a disc's coverage",
         lambda p: masked_page(p, "Alpha", "0 g " + circle_path(120, 100, 50) + "f", STROKES)),
    case("fill-and-stroke-luminosity.pdf", "a fill and stroke through a luminosity ramp",
         lambda p: masked_page(p, "Luminosity", "/R sh", "0.9 0.7 0.1 rg 0 0 0.6 RG 12 w 40 40 160 120 re B",
                               mask_resources=shading_resources(R=LEFT_TO_RIGHT), BC=[0.2, 0.2, 0.2])),
    case("soft-shadow.pdf", "a grey box through a radial white-to-black mask",
         lambda p: masked_page(p, "Luminosity", "/R sh", "0.3 g 40 30 160 140 re f",
                               mask_resources=shading_resources(R=ramp([120, 100, 10, 120, 100, 90], [1, 1, 1],
                                                                       [0, 0, 0], kind=3)))),
    case("form-fill-beside-masked-image.pdf", "a form's fill beside an image with its own mask",
         lambda p: masked_page(p, "Luminosity", WHITE_DISC_ON_BLACK, "/F Do", page_resources=form_beside_image)),
    case("oval-with-label-alpha.pdf", "a photo through the coverage of an oval and a label",
         lambda p: masked_page(p, "Alpha", "0 g " + OVAL + "f " + LABEL, PHOTO, mask_resources=font_resources(),
                               page_resources=photo_resources)),
    case("oval-with-label-luminosity.pdf", "a photo through the luminosity of an oval and a label",
         lambda p: masked_page(p, "Luminosity", "1 g " + OVAL + "f " + LABEL, PHOTO,
                               mask_resources=font_resources(), page_resources=photo_resources)),
    case("fading-box-with-caption.pdf", "a red box through a ramp and a caption",
         lambda p: masked_page(p, "Luminosity", "/R sh 1 g " + LABEL, "0.9 0.1 0.1 rg 20 20 200 160 re f",
                               mask_resources=font_resources(R=LEFT_TO_RIGHT))),
]


# A fill and a line under a mask that hides nothing of them: a white page
# for a luminosity mask, an opaque one for an alpha mask. They stay
# shapes: the line a freeform, the fill a picture of its own (the state's
# /SMask /None draws them so); drawn as a picture of the page they lose
# the line's freeform.
FILL_AND_LINE = "0.1 0.3 0.9 rg 40 40 120 80 re f 0.8 0.1 0.1 RG 3 w 30 170 m 210 150 l S"


def keeps_shapes(description):
    def check(pdf, package):
        faults = checked(description, MOST_OFF)(pdf, package)
        pictures, freeforms, _ = slide_parts(package)
        if len(freeforms) != 1 or len(pictures) != 1:
            faults.append("%s: %d freeforms and %d pictures on the slide (1 and 1: the line and the fill)"
                          % (description, len(freeforms), len(pictures)))
        return faults
    return check


def star_path(cx, cy, outer, inner, points=5):
    corners = []
    for k in range(2 * points):
        r = outer if k % 2 == 0 else inner
        a = math.pi / 2 + k * math.pi / points
        corners.append("%.2f %.2f %s" % (cx + r * math.cos(a), cy + r * math.sin(a), "l" if k else "m"))
    return " ".join(corners) + " h "


# A star and a line inside one white rectangle: the line's box, grown by
# the reach of its joins, runs past the rectangle, but nothing it paints does.
STAR_AND_LINE = "0.1 0.3 0.9 rg " + star_path(110, 100, 60, 25) + "f 0.8 0.1 0.1 RG 3 w 30 170 m 210 150 l S"

CASES += [
    ("trivial-luminosity.pdf", lambda p: masked_page(p, "Luminosity", "1 g " + WHOLE + "f", FILL_AND_LINE),
     keeps_shapes("a fill and a line through a white luminosity mask")),
    ("trivial-alpha.pdf", lambda p: masked_page(p, "Alpha", "0 g " + WHOLE + "f", FILL_AND_LINE),
     keeps_shapes("a fill and a line through an opaque alpha mask")),
    ("trivial-rectangle.pdf", lambda p: masked_page(p, "Luminosity", "1 g 20 30 200 150 re f", STAR_AND_LINE),
     keeps_shapes("a star and a line through the luminosity of a white rectangle round them")),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ("fitz", "pikepdf", "lxml", "PIL", "cairo"))


if __name__ == "__main__":
    sys.exit(main())
