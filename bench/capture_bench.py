#!/usr/bin/python3
"""What the page capture costs on two pages that lean on it, in one run:

  * a photo-heavy page: sixteen RGB photos (eight over the whole page,
    eight in a grid), every one captured with its raster samples up to the
    page's sample budget; the converter's time and peak memory beside
    `mutool draw -r 100` of the same page;
  * a page of N small shapes (half stroked lines, half filled boxes, each in
    its own colour): time and peak memory, also per shape.

  /usr/bin/python3 bench/capture_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--shapes 100000] [--runs 3] [--work DIR]

Times are wall-clock and CPU seconds (user and system: steadier on a busy
machine), memory the peak resident set; each figure is the best of the
runs. Use a Release build; nothing here is a pass or fail.
"""

import argparse
import os
import random
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

from make_hostile_graphics_fixtures import images_page, stream, write_pdf  # noqa: E402
from shading_bench import run  # noqa: E402

LETTER = (612, 792)


def photo(w, h, seed):
    """RGB samples with smooth gradients and grain, as a photo compresses."""
    rnd = random.Random(seed)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            g = rnd.randrange(24)
            out += bytes(((x * 255 // w + g) & 255, (y * 255 // h + g) & 255, ((x + y + seed * 40) & 255)))
    return bytes(out), w, h


def photo_page(path):
    images, placements = [], []
    for k in range(8):
        images.append(photo(640, 480, k))
        placements.append((LETTER[0], LETTER[1], 0, 0))
    for k in range(8):
        images.append(photo(400, 300, 8 + k))
        placements.append((LETTER[0] / 2, LETTER[1] / 4, (k % 2) * LETTER[0] / 2, (k // 2) * LETTER[1] / 4))
    images_page(path, LETTER[0], LETTER[1], placements, images)


def shapes_page(path, count, seed=3):
    rnd = random.Random(seed)
    out = bytearray()
    for k in range(count):
        x, y = rnd.uniform(20, 580), rnd.uniform(20, 760)
        colour = b"%.3f %.3f %.3f" % (rnd.random(), rnd.random(), rnd.random())
        if k % 2:
            out += b"%s RG %.2f %.2f m %.2f %.2f l S\n" % (colour, x, y, x + rnd.uniform(1, 12), y + rnd.uniform(1, 12))
        else:
            out += b"%s rg %.2f %.2f %.2f %.2f re f\n" % (colour, x, y, rnd.uniform(1, 8), rnd.uniform(1, 8))
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R >>" % LETTER,
        stream(b"/Filter /FlateDecode", zlib.compress(bytes(out))),
    ])


def make_pages(work, shapes):
    """Writes both pages from a child process: a child's peak resident set
    starts from the size of the process that forked it, and building the
    photos makes this one large."""
    pid = os.fork()
    if pid == 0:
        photo_page(os.path.join(work, "photos.pdf"))
        shapes_page(os.path.join(work, "shapes.pdf"), shapes)
        os._exit(0)
    os.waitpid(pid, 0)


def best(command, runs):
    results = [run(command) for _ in range(runs)]
    return (min(r[0] for r in results), min(r[1] for r in results), min(r[2] for r in results),
            max(abs(r[3]) for r in results))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for flag, settings in (("--pdf2pptx", {"required": True}), ("--shapes", {"type": int, "default": 100000}),
                           ("--runs", {"type": int, "default": 3}), ("--work", {})):
        parser.add_argument(flag, **settings)
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="capture-bench-")
    os.makedirs(work, exist_ok=True)
    make_pages(work, options.shapes)

    columns = "%-22s %8s %8s %8s %9s %8s %9s"
    print(columns % ("page", "ours s", "cpu s", "ours MB", "mutool s", "cpu s", "mutool MB"))
    for name, label in (("photos", "16 photos"), ("shapes", "%d shapes" % options.shapes)):
        pdf = os.path.join(work, name + ".pdf")
        ours = best([options.pdf2pptx, pdf, "-o", os.path.join(work, name + ".pptx")], options.runs)
        ref = best(["mutool", "draw", "-r", "100", "-o", os.path.join(work, name + ".png"), pdf], options.runs)
        figures = (label,) + tuple("%.2f" % v for v in (ours[0], ours[1])) + ("%.1f" % ours[2],) + \
            tuple("%.2f" % v for v in (ref[0], ref[1])) + ("%.1f" % ref[2],)
        print(columns % figures + ("" if ours[3] == 0 else "  (exit %d)" % ours[3]))
    print("peak resident set per shape: %.2f KB" % (ours[2] * 1024 / options.shapes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
