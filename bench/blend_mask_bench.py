#!/usr/bin/python3
"""What a mask with much content and a page of blended boxes cost, beside
the same pages made simpler, on inputs this script writes into --work:

  maskrects3000.pdf  a letter page of 3,000 small fills (3 points square)
                     through one luminosity soft mask whose form draws
                     2,000 white rectangles
  maskrects1.pdf     the same page with one such fill: what drawing the
                     mask once costs
  blend14400.pdf     a 14,400-point square page: an axial shading over it,
                     then 3,000 boxes in the 16 blend modes in turn
  normal14400.pdf    the same page with every box in the Normal mode
  blendphoto.pdf     a letter page: a photo, then 2,000 small fills in the
                     16 blend modes in turn over it

Each file is converted by each build, one of each a round (so that the
machine's load falls on all alike); printed are the median CPU seconds
(user and system) and the peak resident set of any round. Use Release
builds; nothing here is a pass or fail. The goals: maskrects3000.pdf within
5x maskrects1.pdf, blend14400.pdf within 1.5x normal14400.pdf.

Measured on Release builds (farm-bench, 7 pairs, median CPU seconds), the
main before / after a mask's content was weighed in keeping it and
blended fills of one colour were laid over their runs, with nothing of
their blend found for records past the page's busy count; the packages
are the same byte for byte:

  input              CPU s            ratio after
  maskrects3000.pdf  2.25 / 0.063     4.6x maskrects1.pdf (0.014)
  blend14400.pdf     2.66 / 1.15      1.33x normal14400.pdf (0.89; before 3.0x)
  blendphoto.pdf     0.209 / 0.139

What is left on maskrects3000.pdf is mostly the page picture's PNG
encoding and each fill's passes and set-down; on blend14400.pdf the
blend of each pixel (the non-separable modes at each new colour below).

  /usr/bin/python3 bench/blend_mask_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--before OTHER/app/pdf2pptx ...] [--rounds 5] [--work DIR] [--inputs maskrects3000.pdf,...]
"""

import math
import os
import random
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402
from masked_paint_bench import bench_parser, time_builds  # noqa: E402
from stroke_bench import LETTER  # noqa: E402

MODES = [b"Normal", b"Multiply", b"Screen", b"Overlay", b"Darken", b"Lighten", b"ColorDodge", b"ColorBurn",
         b"HardLight", b"SoftLight", b"Difference", b"Exclusion", b"Hue", b"Saturation", b"Color", b"Luminosity"]


def one_page(path, size, resources, content, extra=()):
    """A page of size (points) of the content (flate-compressed) and
    resources; extra objects are numbered from 5."""
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << %s >> /Contents 4 0 R >>" % (
            size[0], size[1], resources),
        stream(b"/Filter /FlateDecode", zlib.compress(content)),
    ] + list(extra))


def mask_rects_pdf(path, fills, rects=2000, seed=17):
    """fills 3-point fills through one luminosity mask of rects white
    rectangles on black."""
    rnd = random.Random(seed)
    mask = bytearray(b"0 g 0 0 %d %d re f 1 g\n" % LETTER)
    for _ in range(rects):
        mask += b"%d %d %d %d re f\n" % (rnd.randrange(LETTER[0]), rnd.randrange(LETTER[1]), 2 + rnd.randrange(20),
                                         2 + rnd.randrange(20))
    content = bytearray(b"/M gs\n")
    for _ in range(fills):
        content += b"%.3f %.3f %.3f rg %d %d 3 3 re f\n" % (rnd.random(), rnd.random(), rnd.random(),
                                                           rnd.randrange(LETTER[0] - 3), rnd.randrange(LETTER[1] - 3))
    form = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Group << /S /Transparency /CS /DeviceRGB >> "
                  b"/Filter /FlateDecode" % LETTER, zlib.compress(bytes(mask)))
    one_page(path, LETTER, b"/ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >>",
             bytes(content), [form])


def blended_boxes_pdf(path, blended, boxes=3000, side=14400, seed=19):
    """An axial shading over a square page of side points, then boxes
    boxes, in the 16 modes in turn when blended, all Normal otherwise."""
    rnd = random.Random(seed)
    states = b"".join(b"/B%d << /BM /%s >> " % (k, m) for k, m in enumerate(MODES))
    content = bytearray(b"/S sh\n")
    for k in range(boxes):
        if blended:
            content += b"/B%d gs " % (k % len(MODES))
        content += b"%.3f %.3f %.3f rg %d %d %d %d re f\n" % (
            rnd.random(), rnd.random(), rnd.random(), rnd.randrange(side), rnd.randrange(side),
            20 + rnd.randrange(600), 20 + rnd.randrange(600))
    shading = (b"/S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 %d %d] /Function << /FunctionType 2 "
               b"/Domain [0 1] /C0 [0.9 0.8 0.2] /C1 [0.1 0.3 0.7] /N 1 >> /Extend [true true] >>" % (side, side))
    one_page(path, (side, side), b"/ExtGState << " + states + b">> /Shading << " + shading + b" >>",
             bytes(content))


def blended_photo_pdf(path, fills=2000, seed=23):
    """A photo over the letter page, then fills small boxes in the 16 modes
    in turn."""
    rnd = random.Random(seed)
    w, h = 600, 780
    samples = bytearray()
    for y in range(h):
        for x in range(w):
            v = math.sin(x / 40.0) + math.cos(y / 30.0)
            samples += bytes(((int(120 + 60 * v)) & 255, (x * 255 // w) & 255, (y * 255 // h) & 255))
    states = b"".join(b"/B%d << /BM /%s >> " % (k, m) for k, m in enumerate(MODES))
    content = bytearray(b"q %d 0 0 %d 6 6 cm /I Do Q\n" % (w, h))
    for k in range(fills):
        content += b"/B%d gs %.3f %.3f %.3f rg %d %d %d %d re f\n" % (
            k % len(MODES), rnd.random(), rnd.random(), rnd.random(), rnd.randrange(LETTER[0]),
            rnd.randrange(LETTER[1]), 4 + rnd.randrange(40), 4 + rnd.randrange(40))
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   b"/Filter /FlateDecode" % (w, h), zlib.compress(bytes(samples)))
    one_page(path, LETTER, b"/ExtGState << " + states + b">> /XObject << /I 5 0 R >>", bytes(content), [image])


def make_inputs(work):
    mask_rects_pdf(os.path.join(work, "maskrects3000.pdf"), 3000)
    mask_rects_pdf(os.path.join(work, "maskrects1.pdf"), 1)
    blended_boxes_pdf(os.path.join(work, "blend14400.pdf"), True)
    blended_boxes_pdf(os.path.join(work, "normal14400.pdf"), False)
    blended_photo_pdf(os.path.join(work, "blendphoto.pdf"))


def main():
    options = bench_parser(__doc__, "maskrects3000.pdf,maskrects1.pdf,blend14400.pdf,normal14400.pdf,"
                           "blendphoto.pdf").parse_args()
    time_builds(options, make_inputs)


if __name__ == "__main__":
    main()
