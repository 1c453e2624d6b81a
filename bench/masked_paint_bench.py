#!/usr/bin/python3
"""What fills through a soft mask cost, beside MuPDF and other builds, on
inputs this script writes into --work:

  onemask3000.pdf  one letter page of 3,000 filled rectangles of random
                   colours and sizes, all under one graphics state whose
                   soft mask is the luminosity of a radial white-to-black
                   shading over the page (a soft vignette)
  masks300.pdf     the same 3,000 fills under 300 such masks, each set by
                   its own graphics state before ten fills (each mask's
                   centre elsewhere): masks that change often

Each file is converted by each build, one of each a round (so that the
machine's load falls on all alike), and drawn once by `mutool draw -r 72 -o
/dev/null`; printed are the median CPU seconds (user and system) and the
peak resident set of any round. Use Release builds; nothing here is a pass or
fail.

Measured on Release builds on a busy machine (medians of 3 rounds, two
runs of the bench), the starting main (fills drawn opaquely, unmasked) /
fills through their mask, the mask drawn for every fill / the mask kept
while it stays the same:

  input            CPU s                          peak MB
  onemask3000.pdf  0.14 / 12.4-16.0 / 1.03-1.10   13.5 / 42.9 / 43.9
  masks300.pdf     0.19 / 10.1-13.8 / 9.4-12.4    13.5 / 44.0 / 44.9

(masks300.pdf draws each mask once for its first fill and once over the
page for its second, eight masks a page: no better than before, within
the machine's noise; the kept mask adds a byte a pixel of the page.)

What is left on onemask3000.pdf is each fill's own see-through passes
(two rasters of the page's size cleared and laid down a fill), not its
mask. MuPDF, which draws the mask for every fill, takes 94 and 99 s.

With the side rasters sized to each fill's box, the set-down blended in
whole 255ths and a band of a mask's shading that misses (or covers) a
small fill's box drawn as that box or not at all (busy machine, medians
of 5 rounds, the main before / after):

  input            CPU s          peak MB
  onemask3000.pdf  1.00 / 0.57    44.2 / 38.6
  masks300.pdf     6.36 / 5.03    45.2 / 39.7

With a mask's extended axial or radial shading set pixel by pixel (the
colour at each pixel's centre) rather than built as bands (busy machine,
load 6 of 8, medians of 5 rounds; the starting main / the main before /
after; paired runs put after / before at 0.20 on masks300.pdf and 0.98
on onemask3000.pdf):

  input            CPU s                  peak MB
  onemask3000.pdf  0.10 / 0.44 / 0.48     13.7 / 38.9 / 38.4
  masks300.pdf     0.10 / 3.89 / 0.81     13.7 / 40.0 / 39.4

What is left on masks300.pdf is the pixels of the masks (each fill's box,
and eight times a page the whole page for a mask kept) and grounding the
kept masks' page-sized rasters; on both, each fill's two passes, its
set-down and its picture record (its own colours and the page under it),
which the page's pictures then encode: onemask3000.pdf did all this
before, and stays where it was.

With the set-down's, the mask shading's and the kept mask's loops holding
their state in locals and knowing the raster's components (a byte stored
may alias any member, which was then read again at every pixel), a
wholly covered pixel taking the mask's value as its opacity, and the
shading's step look-up inlined: instructions by callgrind (steady), and
CPU s on a busy machine (load 4, medians of 5 rounds, without the
look-up; the main before / after; the output is the same byte for byte):

  input            instructions (millions)   CPU s
  onemask3000.pdf  2,267 / 1,725 (-24 %)     0.39 / 0.34
  masks300.pdf     4,543 / 3,453 (-24 %)     0.69 / 0.61

What is left on onemask3000.pdf: the set-down (about 45 % of the
instructions; its reads of the page under each fill miss the cache), the
page pictures' PNG encoding (about 25 %) and each fill's record, whose
fresh pages are most of the page faults. On masks300.pdf: the masks'
radial shading at each pixel (a square root; about 40 %).

With a fill's record holding its own colours only (not the page under it
again, which nothing read), a page past its busy count (one picture of its
raster) letting every record's own colours go, and a mask drawn over the
whole clip only once the paints through it have drawn it over a quarter
of the clip's pixels (masks300.pdf's ten small fills a mask no longer
draw a page of mask each), and the set-down writing no own colours on
such a page: Release builds, quiet machine, the main before / after; CPU
seconds the median of farm-bench's 9 pairs pinned to one processor, peak
this bench's (7 rounds), instructions callgrind's; the output the same
byte for byte:

  input            CPU s          peak MB       instructions (millions)
  onemask3000.pdf  0.316 / 0.213  38.3 / 15.7   1,688 / 1,648
  masks300.pdf     0.577 / 0.345  39.5 / 15.7   3,327 / 2,539

What is left on onemask3000.pdf is the page picture's PNG encoding (about
37 %) and each fill's passes and set-down; the starting main, which wrote
no picture, took 0.06 s.

  /usr/bin/python3 bench/masked_paint_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--before OTHER/app/pdf2pptx ...] [--rounds 5] [--work DIR] [--inputs onemask3000.pdf,...]
"""

import argparse
import math
import os
import random
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402
from shading_bench import run  # noqa: E402
from stroke_bench import LETTER, median  # noqa: E402


def fills(rnd, count):
    out = bytearray()
    for _ in range(count):
        out += b"%.3f %.3f %.3f rg %d %d %d %d re f\n" % (
            rnd.random(), rnd.random(), rnd.random(), rnd.randrange(LETTER[0]), rnd.randrange(LETTER[1]),
            5 + rnd.randrange(60), 5 + rnd.randrange(60))
    return bytes(out)


def masked_fills_pdf(path, masks, fills_each, seed=13):
    """masks graphics states, each with a luminosity soft mask of a radial
    shading over the page, each set before fills_each fills."""
    rnd = random.Random(seed)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None, None]
    states = bytearray()
    content = bytearray(b"q\n")
    for m in range(masks):
        cx, cy = (306, 396) if masks == 1 else (rnd.uniform(100, 512), rnd.uniform(100, 692))
        group = len(objects) + 1
        objects.append(stream(
            b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Group << /S /Transparency /CS /DeviceRGB >> "
            b"/Resources << /Shading << /R << /ShadingType 3 /ColorSpace /DeviceRGB "
            b"/Coords [%.1f %.1f 20 %.1f %.1f 380] /Extend [true true] "
            b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >> >> >> >>" % (
                LETTER[0], LETTER[1], cx, cy, cx, cy), b"/R sh"))
        states += b"/M%d << /SMask << /Type /Mask /S /Luminosity /G %d 0 R >> >> " % (m, group)
        content += b"/M%d gs\n" % m + fills(rnd, fills_each)
    content += b"Q\n"
    objects[2] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /ExtGState << %s >> >> "
                  b"/Contents 4 0 R >>" % (LETTER[0], LETTER[1], bytes(states)))
    objects[3] = stream(b"/Filter /FlateDecode", zlib.compress(bytes(content)))
    write_pdf(path, objects)


def make_inputs(work):
    masked_fills_pdf(os.path.join(work, "onemask3000.pdf"), 1, 3000)
    masked_fills_pdf(os.path.join(work, "masks300.pdf"), 300, 10)


def bench_parser(description, inputs):
    """The options of a bench that converts its inputs with builds in turn."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--before", action="append", default=[], help="another build (may be given again)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work")
    parser.add_argument("--inputs", default=inputs, help="the inputs to run, by name, comma-separated")
    return parser


def time_builds(options, make, mupdf=False):
    """Writes the inputs (make(work)) and converts each with each build, one
    of each a round, MuPDF drawing it once when mupdf is set; prints the
    median CPU seconds and the peak of each."""
    work = options.work or tempfile.mkdtemp(prefix="bench-")
    os.makedirs(work, exist_ok=True)
    make(work)
    builds = [("ours", options.pdf2pptx)] + [("before%d" % (k + 1), b) for k, b in enumerate(options.before)]
    columns = "%-18s %-9s %8s %8s"
    print(columns % ("input", "build", "cpu s", "peak MB"))
    for name in [n for n in options.inputs.split(",") if n]:
        pdf = os.path.join(work, name)
        times = {label: [] for label, _ in builds + [("mupdf", None)]}
        peak = {label: 0.0 for label in times}
        for _ in range(options.rounds):
            for label, binary in builds:
                out = os.path.join(work, "out-%s.pptx" % label)
                if os.path.exists(out):
                    os.remove(out)
                _, cpu, mb, status = run([binary, pdf, "-o", out])
                times[label].append(cpu if status == 0 else math.nan)
                peak[label] = max(peak[label], mb)
            if mupdf and not times["mupdf"]:
                _, cpu, mb, _ = run(["mutool", "draw", "-r", "72", "-o", "/dev/null", pdf])
                times["mupdf"].append(cpu)
                peak["mupdf"] = max(peak["mupdf"], mb)
        for label in [k for k in times if times[k]]:
            print(columns % (name, label, "%.3f" % median(times[label]), "%.1f" % peak[label]))


def main():
    parser = bench_parser(__doc__, "onemask3000.pdf,masks300.pdf")
    parser.add_argument("--no-mupdf", dest="mupdf", action="store_false",
                        help="leave MuPDF out (it redraws the mask for every fill: a minute and more a page)")
    options = parser.parse_args()
    time_builds(options, make_inputs, options.mupdf)


if __name__ == "__main__":
    main()
