#!/usr/bin/python3
"""A blue page-wide fill through a luminosity mask whose group paints an
axial or radial shading, on pages made here (pikepdf) against MuPDF's
rendering at 72 dpi:

  - axial-*.pdf: a ramp extended both ways, along a slant, and over part
    of its Domain;
  - radial-*.pdf: a vignette of one circle inside the other, with the
    radii reversed (the larger circle first), over part of its Domain, a
    slowly widening cone extended far past its circles (a band-drawn cone
    stops twenty lengths out and leaves the page's corners unmasked), one
    circle beside the other (a cone that covers part of the page), and a
    vignette with neither end extended.

The mask sets how much blue each pixel takes, so the slide shows the
shading's colour at each pixel. Where the shading is smooth over the whole
page the slide may differ from the page by more than 4 of 255 in at most
1 % of its pixels (bands of averaged colours show steps of up to 7), and by
more than 40 in at most 0.5 % (a mask left bare or a wrong ramp differs in
far more); a shading with edges (a cone's rim, a steep ring) by more than
40 in at most 2 %.

  /usr/bin/python3 tests/scripts/mask_shadings_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module is missing, 1 under CI=true.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
from clipped_paint_test import off_share  # noqa: E402
from masked_paint_test import BLUE_PAGE, masked_page, shading_resources  # noqa: E402

# Shares of the page's pixels that may be more than so many levels of 255
# off: for a smooth shading and for one with edges.
SMOOTH = ((4, 0.01), (40, 0.005))
EDGED = ((40, 0.02),)


def shaded(kind, coords, c0, c1, extend=(True, True), domain=None):
    import pikepdf

    entries = dict(ShadingType=kind, ColorSpace=pikepdf.Name.DeviceRGB, Coords=list(coords), Extend=list(extend),
                   Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=c0, C1=c1, N=1))
    if domain:
        entries["Domain"] = list(domain)
    return pikepdf.Dictionary(**entries)


def checked(description, most_off):
    def check(pdf, package):
        shares = [off_share(pdf, package, limit) for limit, _ in most_off]
        return ["%s: %.2f %% of the page's pixels more than %d of 255 off MuPDF's (at most %.1f %%)"
                % (description, 100 * share, limit, 100 * most) for share, (limit, most) in zip(shares, most_off)
                if share > most]
    return check


WHITE, BLACK = [1, 1, 1], [0, 0, 0]

# name, what it shows, the shading the mask's group paints, the shares off
SHADINGS = [
    ("axial-extended.pdf", "a ramp across the page", shaded(2, [40, 0, 200, 0], WHITE, BLACK), SMOOTH),
    ("axial-slanted.pdf", "a ramp along a slant", shaded(2, [60, 40, 180, 170], BLACK, WHITE), SMOOTH),
    ("axial-domain.pdf", "a ramp over part of its Domain",
     shaded(2, [40, 0, 200, 0], WHITE, BLACK, domain=[0.25, 0.75]), SMOOTH),
    ("radial-vignette.pdf", "a vignette", shaded(3, [120, 100, 10, 120, 100, 90], WHITE, BLACK), SMOOTH),
    ("radial-reversed.pdf", "a vignette, the larger circle first",
     shaded(3, [120, 100, 90, 110, 95, 10], BLACK, WHITE), SMOOTH),
    ("radial-domain.pdf", "a vignette over part of its Domain",
     shaded(3, [100, 90, 5, 120, 100, 100], WHITE, BLACK, domain=[0.2, 0.9]), SMOOTH),
    ("radial-far-cone.pdf", "a slowly widening cone extended to the corners",
     shaded(3, [120, 100, 60, 120, 100, 64], BLACK, WHITE), EDGED),
    ("radial-beside.pdf", "one circle beside the other",
     shaded(3, [60, 100, 20, 180, 100, 40], WHITE, BLACK), EDGED),
    ("radial-unextended.pdf", "a vignette with neither end extended",
     shaded(3, [120, 100, 10, 120, 100, 90], WHITE, BLACK, extend=(False, False)), EDGED),
]

CASES = [(name, (lambda shading: lambda p: masked_page(p, "Luminosity", "/R sh", BLUE_PAGE,
                                                       mask_resources=shading_resources(R=shading)))(shading),
          checked(description, most_off))
         for name, description, shading, most_off in SHADINGS]


def main():
    return oracle_check.run_conversion_cases(CASES, ("fitz", "pikepdf", "lxml", "PIL", "cairo"))


if __name__ == "__main__":
    sys.exit(main())
