#!/usr/bin/python3
"""Every blend mode over a photo, on pages made here (pikepdf) against
MuPDF (`mutool draw -A 0 -r 72`) and against the modes' formulas:

  - blend-<Mode>.pdf, one for each of the 16 modes: a photo and over it an
    orange box and a blue box filled in that mode.

The slide, composed from its pictures and freeforms, differs from MuPDF's
page by more than 40 of 255 in at most 6 % of its pixels (the photo alone
is about 5 % off: MuPDF and the converter sample it differently). Inside
each box the slide's colour, averaged over small patches, is within 12 of
255 of the mode's formula applied to the photo as MuPDF draws it without
the boxes: a mode computed otherwise (Overlay with its cases swapped,
Color through HSV) is 30 to 100 off.

  /usr/bin/python3 tests/scripts/blend_modes_test.py --pdf2pptx PATH

Exits 77 (skipped) when an oracle module or mutool is missing, 1 under
CI=true.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import blend_paint_test  # noqa: E402
import oracle_check  # noqa: E402
import slide_layers_test  # noqa: E402

SIZE = blend_paint_test.SIZE
MOST_OFF = 0.06
TOLERANCE = 12
# The two boxes (x, y, width, height in PDF points) and their colours.
BOXES = [((40, 40, 75, 120), (0.9, 0.45, 0.15)), ((125, 40, 75, 120), (0.15, 0.5, 0.9))]
# Patches whose mean colour is compared: PATCH points square, kept 4
# points inside each box.
PATCH = 5
MODES = ["Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten", "ColorDodge", "ColorBurn", "HardLight",
         "SoftLight", "Difference", "Exclusion", "Hue", "Saturation", "Color", "Luminosity"]


# ---------------------------------------------------------------------------
# The formulas, on components in 0..1 (s the source, b the backdrop)


def hard_light(s, b):
    return b * 2 * s if s <= 0.5 else b + (2 * s - 1) - b * (2 * s - 1)


def soft_light(s, b):
    if s <= 0.5:
        return b - (1 - 2 * s) * b * (1 - b)
    d = ((16 * b - 12) * b + 4) * b if b <= 0.25 else math.sqrt(b)
    return b + (2 * s - 1) * (d - b)


def color_dodge(s, b):
    if b == 0:
        return 0
    return 1 if s >= 1 else min(1, b / (1 - s))


def color_burn(s, b):
    if b == 1:
        return 1
    return 0 if s <= 0 else 1 - min(1, (1 - b) / s)


SEPARABLE = {
    "Normal": lambda s, b: s,
    "Multiply": lambda s, b: s * b,
    "Screen": lambda s, b: s + b - s * b,
    "Overlay": lambda s, b: hard_light(b, s),
    "Darken": min,
    "Lighten": max,
    "ColorDodge": color_dodge,
    "ColorBurn": color_burn,
    "HardLight": hard_light,
    "SoftLight": soft_light,
    "Difference": lambda s, b: abs(s - b),
    "Exclusion": lambda s, b: s + b - 2 * s * b,
}


def lum(c):
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]


def set_lum(c, l):
    d = l - lum(c)
    c = [v + d for v in c]
    l = lum(c)
    n, x = min(c), max(c)
    if n < 0:
        c = [l + (v - l) * l / (l - n) for v in c]
    if x > 1:
        c = [l + (v - l) * (1 - l) / (x - l) for v in c]
    return c


def sat(c):
    return max(c) - min(c)


def set_sat(c, s):
    order = sorted(range(3), key=lambda i: c[i])
    out = [0.0, 0.0, 0.0]
    lo, mid, hi = order
    if c[hi] > c[lo]:
        out[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo])
        out[hi] = s
    return out


NON_SEPARABLE = {
    "Hue": lambda s, b: set_lum(set_sat(s, sat(b)), lum(b)),
    "Saturation": lambda s, b: set_lum(set_sat(b, sat(s)), lum(b)),
    "Color": lambda s, b: set_lum(s, lum(b)),
    "Luminosity": lambda s, b: set_lum(b, lum(s)),
}


def blended(mode, source, backdrop):
    """The formula's colour in bytes for source (0..1) over backdrop (bytes)."""
    b = [v / 255.0 for v in backdrop]
    if mode in NON_SEPARABLE:
        out = NON_SEPARABLE[mode](list(source), b)
    else:
        out = [SEPARABLE[mode](s, v) for s, v in zip(source, b)]
    return [255 * v for v in out]


# ---------------------------------------------------------------------------
# Pages and pictures


def make_page(mode):
    boxes = " ".join("%g %g %g rg %d %d %d %d re f" % (c + box) for box, c in BOXES)
    return lambda path: blend_page(path, "/GB gs " + boxes, mode)


def blend_page(path, content, mode):
    blend_paint_test.blend_page(path, content, mode)


def mupdf_picture(pdf, work):
    from PIL import Image

    out = os.path.join(work, os.path.basename(pdf) + ".png")
    subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", "72", "-o", out, pdf, "1"], check=True,
                   capture_output=True, timeout=120)
    return Image.open(out).convert("RGB")


def slide_picture(package, size):
    from PIL import Image

    slide_layers_test.ZOOM = 1
    return slide_layers_test.compose(package, SIZE).resize(size, Image.BOX)


def off_share(drawn, slide):
    from PIL import ImageChops

    difference = ImageChops.difference(drawn, slide).split()
    worst = ImageChops.lighter(ImageChops.lighter(difference[0], difference[1]), difference[2])
    off = sum(worst.point(lambda v: 255 if v > 40 else 0).convert("1").getdata()) // 255
    return off / float(drawn.width * drawn.height)


def patches():
    """Top-left pixel corners of the patches inside the boxes (the pictures
    are one pixel a point, y from the top), with the box's colour."""
    for (x, y, w, h), colour in BOXES:
        top = SIZE[1] - (y + h)
        for px in range(x + 4, x + w - 4 - PATCH + 1, PATCH * 2):
            for py in range(top + 4, top + h - 4 - PATCH + 1, PATCH * 2):
                yield px, py, colour


def mean(values):
    return [sum(v[k] for v in values) / len(values) for k in range(3)]


class Checker:
    def __init__(self):
        self.work = tempfile.mkdtemp()
        self.backdrop = None

    def photo(self):
        """The photo alone, as MuPDF draws it."""
        if self.backdrop is None:
            path = os.path.join(self.work, "photo.pdf")
            blend_page(path, "", None)
            self.backdrop = mupdf_picture(path, self.work)
        return self.backdrop

    def check(self, mode):
        def check(pdf, package):
            faults = []
            drawn = mupdf_picture(pdf, self.work)
            slide = slide_picture(package, drawn.size)
            share = off_share(drawn, slide)
            if share > MOST_OFF:
                faults.append("%s: %.1f %% of the page's pixels off MuPDF's (at most %.0f %%)"
                              % (mode, 100 * share, 100 * MOST_OFF))
            photo = self.photo()
            worst, where = 0, None
            for px, py, colour in patches():
                cells = [(x, y) for y in range(py, py + PATCH) for x in range(px, px + PATCH)]
                want = mean([blended(mode, colour, photo.getpixel(c)) for c in cells])
                got = mean([slide.getpixel(c) for c in cells])
                off = max(abs(a - b) for a, b in zip(want, got))
                if off > worst:
                    worst, where = off, (px, py, [round(v) for v in got], [round(v) for v in want])
            print("%s: %.1f %% off MuPDF, colours at most %.0f off the formula" % (mode, 100 * share, worst))
            if worst > TOLERANCE:
                faults.append("%s: at (%d, %d) the slide shows %s where the formula gives %s (%.0f off, at most %d)"
                              % ((mode,) + where + (worst, TOLERANCE)))
            return faults
        return check


def main():
    if not shutil.which("mutool"):
        return oracle_check.missing("mutool is not installed")
    checker = Checker()
    try:
        cases = [("blend-%s.pdf" % mode, make_page(mode), checker.check(mode)) for mode in MODES]
        return oracle_check.run_conversion_cases(cases, ("pikepdf", "lxml", "PIL"))
    finally:
        shutil.rmtree(checker.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
