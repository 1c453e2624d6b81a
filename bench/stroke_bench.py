#!/usr/bin/python3
"""What shape pictures of curves and freeforms of many lines cost, beside
MuPDF and another build, on nine inputs this script writes into --work:

  strokes250.pdf    one page of 250 stroked Bezier curves, 1 to 8 points
                    wide, each in its own colour, a third with round and a
                    third with square caps, many crossing each other (so
                    they are drawn into group pictures)
  curves1000x10.pdf ten pages of 1,000 small curved shapes each: filled
                    discs and blobs and stroked arcs, each in its own
                    colour (each a shape picture of its own or of a small
                    group)
  radial.pdf        one page of 24 radial shadings, each clipped to a
                    rectangle, which the interpreter cuts into rings
  lines65000.pdf    one page of ECG traces: 65,000 short straight lines,
                    each stroked on its own and so each its own freeform,
                    a slide part of 65 MB
  stretched65000.pdf
                    the same traces under a matrix that scales y by 0.7
                    and x by 1: every stroke is stretched, and laid on the
                    slide through its pen
  dots10000.pdf     one page of 10,000 round-cap dots 1.5 points wide in
                    100 rows of one colour: a third dashed lines of dashes
                    of no length, a third paths of subpaths of no length (a
                    row a path), a third dots stroked one by one
  dots200000.pdf    the same with 200,000 dots 1 point wide, 500 rows of 400
  stretched-dashes60000.pdf
                    one page of 300 dashed rules, along x and along y in
                    turn, 200 dashes each, under a matrix that scales y by
                    0.7 and x by 1: every dash through the pen
  stretched-dashes2000000.pdf
                    the same with 2,000 rules of 1,000 dashes each, 2
                    million dashes (more than a page lays out one by one)

Each file is converted by each build and drawn by `mutool draw -r 72 -o
/dev/null` (with --resolution R, `mutool draw -r R -o mupdf.png`) and
`mutool draw -F stext -o /dev/null`, one of each a round
(so that the machine's load falls on all alike); printed are the median
CPU seconds (user and system) and each build over MuPDF's render plus
stext. Use Release builds; nothing here is a pass or fail.

Measured on Release builds on a shared machine (medians of 9 rounds; the
instructions from valgrind --tool=callgrind, steadier than time there),
before and after the edge scanner kept its active edges with their
crossings in the last row's order, edges were dealt out by the row of
their upper ends instead of sorted, runs inside the clip went to the
span sink directly and a picture canvas kept one rasterizer:

  input               CPU s before/after   x MuPDF before/after   instructions before/after
  strokes250.pdf      0.165 / 0.127        1.21 / 0.93            591 M / 501 M
  curves1000x10.pdf   0.533 / 0.436        1.03 / 0.84            3,329 M / 3,122 M
  radial.pdf          0.566 / 0.510        6.70 / 6.05            2,580 M / 2,361 M

Later, with each shape picture's PNG deflate stream fitted to its size
(no 64 KiB hash table cleared per picture) and its rows deflated in
batches, callgrind counted 3,329 M / 3,206 M instructions on
curves1000x10.pdf, whose 2,412 pictures keep their pixels and size;
strokes250.pdf (591 M) and radial.pdf (2,580 M), of a few large
pictures, stayed as they were. The CPU seconds moved less than the
machine's noise: what is left of the PNG cost is zlib's matching and
the Huffman trees it builds for every picture.

Then, with no inverse slope kept per edge and no copy back after edges
are dealt out, runs under a clip of a rectangle alone cut to it without
the span test, whole pixels of a shape picture set before their samples
are counted, and opaque solid fills settling their paint once a fill
rather than once a run (outputs byte-identical), callgrind counted:

  input               instructions before/after   x MuPDF lead build/after (7 rounds)
  strokes250.pdf      497 M / 454 M               0.95 / 0.79
  curves1000x10.pdf   2,707 M / 2,560 M           0.97 / 0.89
  radial.pdf          2,357 M / 2,183 M           5.76 / 5.68

Then, with the bends of a stroke outline that need no arc point told
without atan2, sine and cosine, edges of paths wholly within the device
range appended without their range checks, and the scanner's box and
each edge's row found in the one walk that deals the edges out (outputs
byte-identical), callgrind counted:

  input               instructions before/after
  strokes250.pdf      454 M / 430 M
  curves1000x10.pdf   2,560 M / 2,497 M
  radial.pdf          2,181 M / 2,162 M

Then, with shape pictures of at most 256 colours written as indexed PNGs
(deflate sees a byte a pixel, not four, and no pixel's premultiplication
is undone one by one; the same pixels, curves1000x10.pdf's package
2,734,260 -> 2,120,784 bytes), and content streams parsed with fewer
allocations (commands share their keyword text, numbers lying whole in a
run read in one pass, operators found by a hashed name, flate input taken
four bytes at a time), callgrind counted:

  input               instructions before/after
  strokes250.pdf      430 M / 429 M
  curves1000x10.pdf   2,497 M / 2,131 M
  radial.pdf          2,162 M / 2,141 M

Then, with a part deflated from its fourth megabyte on at level 3 instead
of 6, and freeforms appended to the slide's text in place instead of made
from a dozen temporary strings each, on lines65000.pdf (a 64.7 MB slide,
every part the same after unzipping, the package 1,166,701 -> 1,926,895
bytes; other packages byte for byte as before): callgrind counted 5,459 M
/ 3,237 M instructions, of which deflating the slide 3,428 M / 1,822 M and
writing the freeforms 841 M / 245 M. CPU seconds over MuPDF's render at
100 dpi to PNG plus stext (--resolution 100; paired medians of 15 runs on
a busy machine): 2.38 before, 1.73 after.

Then, on radial.pdf (its capture budget runs out at the 17th shading and
the page becomes one picture): each radial shading's corner angles taken
once, its bands clipped to the clip box as they are recorded and their
segments made once at the end, and captured shapes moved into the page's
list instead of copied (every package byte-identical; the whole-page PNG
keeps its deflate level). Much of the time had gone not to instructions
but to the memory the records touch, 104 bytes a segment. Callgrind
counted 2,190 M instructions for a7e1a3f (the previous main of that
round), 1,058 M for 61460fc and 931 M after (0.43x a7e1a3f). On a
machine loaded 25 to 35 deep, CPU seconds and peak memory (farm-bench,
medians of 41 paired runs) and the CPU seconds over MuPDF's (this script,
medians of 15 rounds):

  build      CPU s build / after   after/build   peak MiB   x MuPDF
  a7e1a3f    1.122 / 0.623         0.54          42.6       4.24
  61460fc    0.686 / 0.501         0.72          35.7       3.15
  after                                          29.7       2.13-2.25

Then, with a dot of up to 5 points written as two half circles instead of
four quarters (7 points, not 13; within 1.8 % of the radius), the dots of
strokes painted one after another gathered into shared freeforms (no two
overlapping in one, at most 4,096 a run) instead of a freeform each, and
room for a page's outlines reserved at once, against 61460fc (before) and
a7e1a3f (the main before dots were written as dots: it wrote dashed lines
solid and dots as lines of no length without their caps): callgrind's
instructions, and the peak memory (max RSS from /usr/bin/time -v, MB,
medians of three runs, which stayed within 0.3 MB):

  input            instructions a7e1a3f / before / after   peak a7e1a3f / before / after
  dots10000.pdf    609 M / 748 M / 599 M                    11.2 / 11.7 / 11.1
  dots200000.pdf   7,487 M / 7,793 M / 5,425 M              60.1 / 65.8 / 48.5
  lines65000.pdf   - / 3,228 M / 3,232 M                    39.2 / 43.4 / 39.6

lines65000.pdf's package is byte for byte as before, and so are those of
the other four inputs. CPU seconds over MuPDF's render plus stext (paired
medians of 7 rounds on a machine at load 30, so loose): dots10000.pdf 1.09
before, 1.00 after; dots200000.pdf 3.11 before, 2.39 after.

Then, with a path's pen (the map that makes the dots of a stroke under a
matrix stretching one way more than another its ellipses) named by an
index into its page's pens, one for a run of strokes under the same,
instead of four doubles on every path record (104 bytes a path again, not
136), a stroke that is not stretched put on whole with no list of pieces
made for it, and the table step dropping border paths in place instead
of into a copy of the page's paths, on unity Release builds of 1aeb4b5
(before stretched strokes were laid through their pen), bdc504b (before)
and after: the peak memory (max RSS from /usr/bin/time, MiB, medians of
three runs) and callgrind's instructions, every package byte for byte:

  input               peak 1aeb4b5 / before / after   instructions before / after
  lines65000.pdf      39.0 / 44.9 / 36.7              3,203 M / 3,184 M
  stretched65000.pdf  39.1 / 50.9 / 42.7              3,446 M / 3,447 M
  dots200000.pdf      51.0 / 49.4 / 49.4              5,195 M / 5,179 M
  dots10000.pdf       11.2 / 11.2 / 11.3              586 M / 585 M
  strokes250.pdf      12.3 / 12.3 / 12.4              420 M / 420 M

What stretched65000.pdf kept above 1aeb4b5 was the capture's record of
each stretched stroke's pen (88 bytes a stroke, made anew for each); with
the last record shared by the strokes after it that have the same, its
peak is 36.7 MiB (42.5 before; lines65000.pdf 36.6), package byte for
byte. CPU
seconds over MuPDF's render plus stext (medians of 15 rounds at load 3 to
5): lines65000.pdf 2.01 before, 1.63 after; stretched65000.pdf (9
rounds) 2.54 / 2.20; the other inputs (9 rounds) moved within the noise
(strokes250.pdf 0.93 / 0.80, curves1000x10.pdf 0.70 / 0.69, radial.pdf
2.70 / 2.68, dots10000.pdf 1.22 / 1.23, dots200000.pdf 2.11 / 2.02).

Then, with a straight dashed subpath under a stretching matrix laid as one
line with the page's dash along it instead of a piece for each dash, on
unity Release builds of 1aeb4b5 (before stretched strokes were laid
through their pen), a09f5b3 (before) and after: CPU seconds and peak
memory (farm-bench, medians of 11 paired runs), and the package's bytes:

  input                        cpu 1aeb4b5 / before / after   peak MiB before / after   package before / after
  stretched-dashes60000.pdf    0.017 / 0.101 / 0.016          19.5 / 11.3               562,270 / 23,442
  stretched-dashes2000000.pdf  0.075 / 0.290 / 0.075          23.5 / 11.5               1,391,425 / 52,010

after / 1aeb4b5 (paired): 1.00 and 1.00; after / before: 0.16 and 0.26.
The packages of 1aeb4b5, which wrote each stroke with its dash in widths
of its line alike every way, were 23,278 and 51,158 bytes; the ink of the
stretched pages of dashed_lines is pixel for pixel that of the pieces.

  /usr/bin/python3 bench/stroke_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--baseline OTHER/app/pdf2pptx] [--rounds 7] [--work DIR] \\
      [--inputs lines65000.pdf,...] [--resolution 100]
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

LETTER = (612, 792)


def colour(rnd):
    return b"%.3f %.3f %.3f" % (rnd.random(), rnd.random(), rnd.random())


def strokes_content(count, seed=5):
    rnd = random.Random(seed)
    out = bytearray()
    for k in range(count):
        x, y = rnd.uniform(40, 520), rnd.uniform(40, 700)
        out += b"%s RG %.2f w %d J " % (colour(rnd), rnd.uniform(1, 8), k % 3)
        out += b"%.2f %.2f m " % (x, y)
        for _ in range(rnd.randint(1, 3)):
            points = [(x + rnd.uniform(-60, 60), y + rnd.uniform(-60, 60)) for _ in range(3)]
            out += b"%.2f %.2f %.2f %.2f %.2f %.2f c " % tuple(v for p in points for v in p)
            x, y = points[2]
        out += b"S\n"
    return bytes(out)


def curves_content(count, seed):
    rnd = random.Random(seed)
    out = bytearray()
    k = 0.5523
    for n in range(count):
        x, y = rnd.uniform(20, 580), rnd.uniform(20, 760)
        r = rnd.uniform(3, 12)
        if n % 3 == 2:
            # A stroked arc: half a circle.
            out += b"%s RG %.2f w %.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c S\n" % (
                colour(rnd), rnd.uniform(0.5, 3), x + r, y, x + r, y + k * r, x + k * r, y + r, x, y + r,
                x - k * r, y + r, x - r, y + k * r, x - r, y)
            continue
        # A filled disc, or a blob when its radii differ.
        rx, ry = (r, r) if n % 3 == 0 else (r, r * rnd.uniform(0.4, 1.0))
        out += b"%s rg %.2f %.2f m " % (colour(rnd), x + rx, y)
        out += b"%.2f %.2f %.2f %.2f %.2f %.2f c " % (x + rx, y + k * ry, x + k * rx, y + ry, x, y + ry)
        out += b"%.2f %.2f %.2f %.2f %.2f %.2f c " % (x - k * rx, y + ry, x - rx, y + k * ry, x - rx, y)
        out += b"%.2f %.2f %.2f %.2f %.2f %.2f c " % (x - rx, y - k * ry, x - k * rx, y - ry, x, y - ry)
        out += b"%.2f %.2f %.2f %.2f %.2f %.2f c f\n" % (x + k * rx, y - ry, x + rx, y - k * ry, x + rx, y)
    return bytes(out)


def pages_pdf(path, contents, resources=b""):
    n = len(contents)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 2 * k) for k in range(n)), n)]
    for k, content in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << %s >> /Contents %d 0 R >>" %
                       (LETTER[0], LETTER[1], resources, 4 + 2 * k))
        objects.append(stream(b"/Filter /FlateDecode", zlib.compress(content)))
    write_pdf(path, objects)


def radial_pdf(path, count=24, seed=9):
    rnd = random.Random(seed)
    shadings = bytearray()
    content = bytearray()
    for n in range(count):
        col, row = n % 4, n // 4
        x0, y0, w, h = 20 + col * 148, 20 + row * 128, 140, 120
        cx, cy = x0 + rnd.uniform(20, 120), y0 + rnd.uniform(20, 100)
        shadings += (b"/S%d << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [%.1f %.1f %.1f %.1f %.1f %.1f] "
                     b"/Function << /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >> "
                     b"/Extend [true true] >> ") % (n, cx, cy, rnd.uniform(0, 8), cx + rnd.uniform(-10, 10),
                                                     cy + rnd.uniform(-10, 10), rnd.uniform(40, 110),
                                                     colour(rnd), colour(rnd))
        content += b"q %d %d %d %d re W n /S%d sh Q\n" % (x0, y0, w, h, n)
    pages_pdf(path, [bytes(content)], b"/Shading << " + bytes(shadings) + b">>")


def lines_content(count):
    """An ECG's traces: 24 strips a page, each a run of short lines a fifth
    of a point long, every line stroked on its own, its rise taken from one
    heartbeat's wave (so that many lines repeat each other's shape)."""
    wave = [0, 0, 0.4, 1, 0.4, 0, 0, -1.5, 9, -4, 0, 0, 0, 0.8, 1.6, 2, 1.6, 0.8, 0, 0] + [0] * 12

    def level(step):
        # The wave's samples four lines apart, joined by straight rises.
        k, f = divmod(step, 4)
        return wave[k % len(wave)] * (1 - f / 4) + wave[(k + 1) % len(wave)] * f / 4

    out = bytearray(b"0 0 0 RG 0.5 w 1 J\n")
    per_strip = (count + 23) // 24
    for k in range(count):
        strip, step = divmod(k, per_strip)
        x0 = 30 + step * 0.2
        base = 50 + strip * 30
        out += b"%.2f %.2f m %.2f %.2f l S\n" % (x0, base + 2 * level(step), x0 + 0.2, base + 2 * level(step + 1))
    return bytes(out)


def dots_content(rows, per_row, step, width):
    """Round-cap dots in the three forms pages draw them in, a third of the
    rows each: dashed lines of dashes of no length, paths of subpaths of
    no length (a row a path), and dots stroked one by one; all of one
    colour and width, none touching another."""
    out = bytearray(b"0.1 0.1 0.4 RG %.2f w 1 J\n" % width)
    row_step = 740.0 / rows
    for row in range(rows):
        x0, y = 40.0, 30 + row * row_step
        form = row % 3
        if form == 0:
            out += b"[0 %.2f] 0 d %.2f %.2f m %.2f %.2f l S [] 0 d\n" % (step, x0, y, x0 + step * (per_row - 1), y)
        elif form == 1:
            out += b"".join(b"%.2f %.2f m %.2f %.2f l " % (x0 + k * step, y, x0 + k * step, y)
                            for k in range(per_row)) + b"S\n"
        else:
            out += b"".join(b"%.2f %.2f m %.2f %.2f l S\n" % (x0 + k * step, y, x0 + k * step, y)
                            for k in range(per_row))
    return bytes(out)


def dashed_rules_content(rules, per_rule, on, off):
    """Dashed rules 0.8 points wide under a matrix that scales y by 0.7, each
    stroked on its own: along x and along y in turn, per_rule dashes each."""
    out = bytearray(b"q 1 0 0 0.7 0 0 cm 0 0 0.5 RG 0.8 w 0 J [%g %g] 0 d\n" % (on, off))
    length = per_rule * (on + off)
    for k in range(rules):
        if k % 2 == 0:
            y = 20 + (k // 2) * (1000.0 / (rules // 2))
            out += b"20 %.2f m %.2f %.2f l S\n" % (y, 20 + length, y)
        else:
            x = 20 + (k // 2) * (560.0 / (rules // 2))
            out += b"%.2f 20 m %.2f %.2f l S\n" % (x, x, 20 + length)
    return bytes(out + b"Q\n")


def make_inputs(work):
    pages_pdf(os.path.join(work, "strokes250.pdf"), [strokes_content(250)])
    pages_pdf(os.path.join(work, "curves1000x10.pdf"), [curves_content(1000, 11 + p) for p in range(10)])
    radial_pdf(os.path.join(work, "radial.pdf"))
    pages_pdf(os.path.join(work, "lines65000.pdf"), [lines_content(65000)])
    pages_pdf(os.path.join(work, "stretched65000.pdf"), [b"q 1 0 0 0.7 0 20 cm " + lines_content(65000) + b" Q"])
    pages_pdf(os.path.join(work, "dots10000.pdf"), [dots_content(100, 100, 5.0, 1.5)])
    pages_pdf(os.path.join(work, "dots200000.pdf"), [dots_content(500, 400, 1.3, 1.0)])
    pages_pdf(os.path.join(work, "stretched-dashes60000.pdf"), [dashed_rules_content(300, 200, 1.2, 0.8)])
    pages_pdf(os.path.join(work, "stretched-dashes2000000.pdf"), [dashed_rules_content(2000, 1000, 0.3, 0.2)])


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--work")
    parser.add_argument("--inputs", default="strokes250.pdf,curves1000x10.pdf,radial.pdf,lines65000.pdf,"
                        "stretched65000.pdf,dots10000.pdf,dots200000.pdf,stretched-dashes60000.pdf,"
                        "stretched-dashes2000000.pdf",
                        help="the inputs to run, by name, comma-separated")
    parser.add_argument("--resolution", type=int, help="MuPDF renders a PNG at this resolution")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="stroke-bench-")
    os.makedirs(work, exist_ok=True)
    make_inputs(work)
    builds = [("ours", options.pdf2pptx)] + ([("baseline", options.baseline)] if options.baseline else [])
    columns = "%-22s %-9s %8s %10s %10s %8s"
    print(columns % ("input", "build", "cpu s", "render s", "stext s", "x MuPDF"))
    for name in [n for n in options.inputs.split(",") if n]:
        pdf = os.path.join(work, name)
        times = {label: [] for label, _ in builds}
        render, stext = [], []
        for _ in range(options.rounds):
            for label, binary in builds:
                out = os.path.join(work, "out-%s.pptx" % label)
                if os.path.exists(out):
                    os.remove(out)
                result = run([binary, pdf, "-o", out])
                times[label].append(result[1] if result[3] == 0 else math.nan)
            if options.resolution:
                render.append(run(["mutool", "draw", "-r", str(options.resolution), "-o",
                                   os.path.join(work, "mupdf.png"), pdf])[1])
            else:
                render.append(run(["mutool", "draw", "-r", "72", "-o", "/dev/null", pdf])[1])
            stext.append(run(["mutool", "draw", "-F", "stext", "-o", "/dev/null", pdf])[1])
        reference = median(render) + median(stext)
        for label, _ in builds:
            ours = median(times[label])
            print(columns % (name, label, "%.3f" % ours, "%.3f" % median(render), "%.3f" % median(stext),
                             "%.2f" % (ours / reference)))


if __name__ == "__main__":
    main()
