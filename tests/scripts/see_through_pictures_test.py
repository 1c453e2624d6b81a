#!/usr/bin/python3
"""See-through pictures on slides, on pages made here (pikepdf, pycairo) against
PyMuPDF's rendering:

  - own-mask-*.pdf: a form that sets a graphics state whose soft mask is
    the luminosity of a group painting only "q Q", then draws a photo
    carrying its own oval soft mask (or the page sets that state and draws
    the form, no transparency group): the photo is drawn through its own
    mask (the state's is not used), and is one picture;
  - text-*-mask.pdf: an axial gradient painted through a soft mask (the
    coverage, or the luminosity) of a group that shows the word "MASKED"
    in a large bold font: the
    page raster draws no such text, so the gradient is drawn as if
    unmasked rather than lost (the slide carries the page's ink);
  - see-through-order.pdf: a photo at a fill opacity of 0.5, then a
    red-to-blue axial shading at 0.5 over its upper half: the shading
    stays above the photo and tints it, as the page shows;
  - photo-through-radial-mask.pdf (pycairo): a photo through a radial
    soft mask, which cairo writes as a mask drawn through a mask of its
    own: the photo fades as the page shows it.

  /usr/bin/python3 tests/scripts/see_through_pictures_test.py --pdf2pptx PATH [--keep DIR]

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from slide_graphics_test import slide_parts  # noqa: E402
from slide_layers_test import compose  # noqa: E402

SIZE = (400, 300)


def image_stream(pdf, samples, w, h, colour_space):
    """An image XObject of 8-bit samples."""
    import pikepdf

    image = pdf.make_stream(samples)
    image.Type = pikepdf.Name.XObject
    image.Subtype = pikepdf.Name.Image
    image.Width, image.Height = w, h
    image.ColorSpace = colour_space
    image.BitsPerComponent = 8
    return image


def photo(pdf, w=60, h=40):
    """A photo-like RGB image: red across, green down, blue falling."""
    import pikepdf

    samples = bytes(v for y in range(h) for x in range(w)
                    for v in (x * 255 // w, 100 + 120 * y // h, 200 - 150 * x // w))
    return image_stream(pdf, samples, w, h, pikepdf.Name.DeviceRGB)


def form(pdf, content, box, **entries):
    import pikepdf

    stream = pdf.make_stream(content)
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Form
    stream.BBox = list(box)
    for key, value in entries.items():
        stream[pikepdf.Name("/" + key)] = value
    return stream


def page_and_slide(pdf, package):
    """The page drawn by PyMuPDF at 72 dpi and the slide composed at the
    same size, both RGB."""
    import fitz
    from PIL import Image

    doc = fitz.open(pdf)
    pix = doc[0].get_pixmap(dpi=72, alpha=False)
    page = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    slide = compose(package, SIZE).resize(page.size, Image.BOX)
    return page, slide


def ink(image, x, y):
    return min(image.getpixel((x, y))) < 224


# ---------------------------------------------------------------------------
# A photo with its own mask under an empty state mask

OWN_PHOTO = (100, 80, 240, 160)  # x, y, w, h, PDF space


def make_own_mask_under_state_mask(path, where):
    """The state is set inside the form (where "inside"), or on the page
    around a form that is no transparency group ("outside"): either way
    the state's mask is the image's own paint's, which its own mask
    replaces."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    image = photo(pdf)
    w, h = 60, 40
    oval = bytes(255 if ((x + 0.5) / w - 0.5) ** 2 + ((y + 0.5) / h - 0.5) ** 2 < 0.2 else 0
                 for y in range(h) for x in range(w))
    image.SMask = image_stream(pdf, oval, w, h, pikepdf.Name.DeviceGray)
    empty = form(pdf, b"q Q", (0, 0) + SIZE, Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency,
                                                                      CS=pikepdf.Name.DeviceRGB))
    state = pikepdf.Dictionary(SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name.Luminosity, G=empty))
    x, y, pw, ph = OWN_PHOTO
    inside = where == "inside"
    holder = form(pdf, b"%sq %g 0 0 %g %g %g cm /Im Do Q" % (b"/GS1 gs " if inside else b"", pw, ph, x, y),
                  (0, 0) + SIZE,
                  Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im=image),
                                               ExtGState=pikepdf.Dictionary(GS1=state)))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(F=holder),
                                        ExtGState=pikepdf.Dictionary(GS1=state))
    page.Contents = pdf.make_stream(b"q /F Do Q" if inside else b"q /GS1 gs /F Do Q")
    pdf.save(path)


def check_own_mask_under_state_mask(pdf, package):
    name = os.path.basename(pdf)
    pictures, _, _ = slide_parts(package)
    faults = []
    if len(pictures) != 1:
        faults.append("%s: %d pictures, not the photo alone: %r" % (name, len(pictures), [p["box"] for p in pictures]))
    page, slide = page_and_slide(pdf, package)
    x, y, w, h = OWN_PHOTO
    inside = [(px, py) for py in range(int(SIZE[1] - y - h), int(SIZE[1] - y))
              for px in range(int(x), int(x + w)) if ink(page, px, py)]
    off = sum(1 for p in inside if max(abs(a - b) for a, b in zip(page.getpixel(p), slide.getpixel(p))) > 40)
    if not inside or off > len(inside) // 20:
        faults.append("%s: %d of %d pixels of the photo differ from the page by more than 40"
                      % (name, off, len(inside)))
    return faults


# ---------------------------------------------------------------------------
# A gradient through a mask of letters

GRADIENT_BOX = (20, 60, 360, 200)  # x0, y0, x1, y1, PDF space


def make_text_mask(path, subtype):
    """The letters' coverage (subtype "Alpha", as cairo writes a mask of
    text) or the luminosity of white letters on the black backdrop
    ("Luminosity") masks the gradient."""
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                              BaseFont=pikepdf.Name("/Helvetica-Bold"))
    grey = b"0" if subtype == "Alpha" else b"1"
    letters = form(pdf, b"BT /F1 90 Tf %s g 30 100 Td (MASKED) Tj ET" % grey, (0, 0) + SIZE,
                   Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB),
                   Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    # The letters are shown by a form inside the mask's group.
    group = form(pdf, b"/L Do", (0, 0) + SIZE,
                 Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceRGB),
                 Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(L=letters)))
    state = pikepdf.Dictionary(SMask=pikepdf.Dictionary(Type=pikepdf.Name.Mask, S=pikepdf.Name("/" + subtype),
                                                        G=group))
    ramp = pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[0, 0, 400, 0],
                              Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[0.1, 0.3, 0.9],
                                                          C1=[0.9, 0.2, 0.3], N=1))
    x0, y0, x1, y1 = GRADIENT_BOX
    page.Resources = pikepdf.Dictionary(ExtGState=pikepdf.Dictionary(M=state),
                                        Shading=pikepdf.Dictionary(S=ramp))
    page.Contents = pdf.make_stream(b"q /M gs %g %g %g %g re W n /S sh Q" % (x0, y0, x1 - x0, y1 - y0))
    pdf.save(path)


def check_text_mask(pdf, package):
    name = os.path.basename(pdf)
    page, slide = page_and_slide(pdf, package)
    page_ink = [(x, y) for y in range(page.height) for x in range(page.width) if ink(page, x, y)]
    kept = sum(1 for x, y in page_ink if ink(slide, x, y))
    if not page_ink or kept < 0.9 * len(page_ink):
        return ["%s: the slide carries %d of the page's %d ink pixels" % (name, kept, len(page_ink))]
    return []


# ---------------------------------------------------------------------------
# A half-opaque gradient over a half-opaque photo

ORDER_PHOTO = (60, 50, 240, 200)  # x, y, w, h, PDF space
ORDER_SHADE = (150, 150, 200, 120)  # over the photo's upper half and beyond


def make_see_through_order(path):
    import pikepdf

    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=SIZE)
    ramp = pikepdf.Dictionary(ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[150, 0, 350, 0],
                              Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0],
                                                          C1=[0, 0, 1], N=1))
    page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(P=photo(pdf)),
                                        ExtGState=pikepdf.Dictionary(H=pikepdf.Dictionary(ca=0.5, CA=0.5)),
                                        Shading=pikepdf.Dictionary(S=ramp))
    px, py, pw, ph = ORDER_PHOTO
    sx, sy, sw, sh = ORDER_SHADE
    page.Contents = pdf.make_stream(b"q /H gs %g 0 0 %g %g %g cm /P Do Q q /H gs %g %g %g %g re W n /S sh Q"
                                    % (pw, ph, px, py, sx, sy, sw, sh))
    pdf.save(path)


def check_see_through_order(pdf, package):
    name = os.path.basename(pdf)
    page, slide = page_and_slide(pdf, package)
    px, py, pw, ph = ORDER_PHOTO
    sx, sy, sw, sh = ORDER_SHADE
    # The overlap, a pixel in from its edges, top-down.
    x0, x1 = max(px, sx) + 1, min(px + pw, sx + sw) - 1
    y0, y1 = SIZE[1] - min(py + ph, sy + sh) + 1, SIZE[1] - max(py, sy) - 1
    overlap = [(x, y) for y in range(int(y0), int(y1)) for x in range(int(x0), int(x1))]
    off = [p for p in overlap if max(abs(a - b) for a, b in zip(page.getpixel(p), slide.getpixel(p))) > 40]
    if not overlap or off:
        return ["%s: %d of %d pixels of the overlap differ from the page by more than 40, e.g. %r"
                % (name, len(off), len(overlap),
                   [(p, page.getpixel(p), slide.getpixel(p)) for p in off[:3]])]
    return []


# ---------------------------------------------------------------------------
# A photo through a radial soft mask, as cairo writes it

RADIAL_PHOTO = (80, 70, 240, 160)  # x, y, w, h, top-down


def make_photo_through_radial_mask(path):
    """cairo writes the mask as a group's coverage of a black shading drawn
    through a soft mask of its own (the luminosity of the radial ramp): a
    mask drawn through a mask."""
    import cairo

    surface = cairo.PDFSurface(path, *SIZE)
    c = cairo.Context(surface)
    photo_surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, 60, 40)
    p = cairo.Context(photo_surface)
    for y in range(0, 40, 4):
        for x in range(0, 60, 4):
            p.set_source_rgba(x / 60, 0.4 + 0.5 * y / 40, 0.8 - 0.6 * x / 60, 0.6 + 0.4 * ((x + y) % 16) / 16)
            p.rectangle(x, y, 4, 4)
            p.fill()
    x, y, w, h = RADIAL_PHOTO
    c.translate(x, y)
    c.scale(w / 60, h / 40)
    c.set_source_surface(photo_surface, 0, 0)
    ramp = cairo.RadialGradient(30, 20, 5, 30, 20, 30)
    ramp.add_color_stop_rgba(0, 0, 0, 0, 1)
    ramp.add_color_stop_rgba(1, 0, 0, 0, 0)
    c.mask(ramp)
    surface.finish()


def check_photo_through_radial_mask(pdf, package):
    name = os.path.basename(pdf)
    page, slide = page_and_slide(pdf, package)
    x, y, w, h = RADIAL_PHOTO
    box = [(px, py) for py in range(y, y + h) for px in range(x, x + w)]
    off = [p for p in box if max(abs(a - b) for a, b in zip(page.getpixel(p), slide.getpixel(p))) > 40]
    if len(off) > len(box) // 50:
        return ["%s: %d of %d pixels of the photo's box differ from the page by more than 40, e.g. %r"
                % (name, len(off), len(box), [(p, page.getpixel(p), slide.getpixel(p)) for p in off[:3]])]
    return []


CASES = [
    ("own-mask-under-state-mask.pdf", lambda path: make_own_mask_under_state_mask(path, "inside"),
     check_own_mask_under_state_mask),
    ("own-mask-in-form-under-state-mask.pdf", lambda path: make_own_mask_under_state_mask(path, "outside"),
     check_own_mask_under_state_mask),
    ("text-alpha-mask.pdf", lambda path: make_text_mask(path, "Alpha"), check_text_mask),
    ("text-luminosity-mask.pdf", lambda path: make_text_mask(path, "Luminosity"), check_text_mask),
    ("see-through-order.pdf", make_see_through_order, check_see_through_order),
    ("photo-through-radial-mask.pdf", make_photo_through_radial_mask, check_photo_through_radial_mask),
]


def main():
    return oracle_check.run_conversion_cases(CASES, ('fitz', 'pikepdf', 'lxml', 'PIL', 'cairo'))


if __name__ == "__main__":
    sys.exit(main())
