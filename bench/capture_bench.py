#!/usr/bin/python3
"""What the page capture costs on two pages that lean on it, in one run:

  * a photo-heavy page: sixteen RGB photos (eight over the whole page,
    eight in a grid), every one captured with its raster samples up to the
    page's sample budget; the converter's time and peak memory beside
    `mutool draw -r 100` of the same page;
  * pages of N small shapes (half stroked lines, half filled boxes, each in
    its own colour; 1,000 and 100,000 by default): time and peak memory,
    also per shape, with --heap the peak of the heap too (heaptrack), and
    with --baseline the same figures of another build beside them;
  * with --beside-mutool, instead: pages of many small distinct pictures
    (make_small_pictures_bench_pdfs.py: ten pages of 100 and of 1,000
    shapes, one page of 1,000) and the photo page, each run interleaved
    with `mutool draw -r 100` (PNG) and `mutool draw -F stext` of the same
    file: the median CPU seconds of each, and ours (and the baseline's)
    over MuPDF's render plus stext.

  /usr/bin/python3 bench/capture_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--baseline OTHER/app/pdf2pptx] [--shapes 1000,100000] [--heap] [--runs 3] [--work DIR] \\
      [--beside-mutool [--pairs 7]]

Times are wall-clock and CPU seconds (user and system: steadier on a busy
machine), memory the peak resident set; each figure is the best of the
runs. Use a Release build; nothing here is a pass or fail.

Measured on a Release build (shared machine), the 100,000-shape page
(90,144 shapes captured, a 45 MB slide): before the slide part went into
the archive in pieces, 1.10 KB of heap and 1.67 KB of resident set a
shape; after it, with smaller capture records, the segments of outlines
moved into their paths and the shapes freed before the table step, 0.71 KB
and 0.83 KB, in about the same time (1.8 s). The 1,000-shape page: 5.4 KB
of heap a shape before, 4.6 KB after; its 18 MB resident are mostly the
program.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

from make_hostile_graphics_fixtures import images_page, stream, write_pdf  # noqa: E402
import make_small_pictures_bench_pdfs  # noqa: E402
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


def make_pages(work, counts):
    """Writes the pages from a child process: a child's peak resident set
    starts from the size of the process that forked it, and building the
    photos makes this one large."""
    pid = os.fork()
    if pid == 0:
        photo_page(os.path.join(work, "photos.pdf"))
        for n in counts:
            shapes_page(os.path.join(work, "shapes%d.pdf" % n), n)
        os._exit(0)
    os.waitpid(pid, 0)


def best(command, runs):
    results = [run(command) for _ in range(runs)]
    return (min(r[0] for r in results), min(r[1] for r in results), min(r[2] for r in results),
            max(abs(r[3]) for r in results))


def heap_peak_mb(command, work):
    """The peak of the heap in MB, as heaptrack sees it."""
    record = os.path.join(work, "heap")
    for name in os.listdir(work):
        if name.startswith("heap."):
            os.remove(os.path.join(work, name))
    subprocess.run(["heaptrack", "-o", record] + command, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    found = [n for n in os.listdir(work) if n.startswith("heap.")]
    if not found:
        return float("nan")
    text = subprocess.run(["heaptrack_print", "-f", os.path.join(work, found[0])], capture_output=True,
                          text=True, check=False).stdout
    m = re.search(r"peak heap memory consumption: ([0-9.]+)([KMG]?)", text)
    if not m:
        return float("nan")
    return float(m.group(1)) * {"": 1 / 1048576.0, "K": 1 / 1024.0, "M": 1.0, "G": 1024.0}[m.group(2)]


def convert(binary, pdf, out):
    if os.path.exists(out):
        os.remove(out)
    return [binary, pdf, "-o", out]


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def beside_mutool(builds, work, pairs):
    """CPU seconds of each build and of MuPDF's render plus stext on the
    pages of small pictures and the photo page, run in turn (one of each
    per round, so that the machine's load falls on all alike); medians."""
    make_small_pictures_bench_pdfs.main_into(work)
    files = [("10 pages of 100", "pictures100x10.pdf"), ("10 pages of 1,000", "pictures1000x10.pdf"),
             ("1 page of 1,000", "pictures1000.pdf"), ("16 photos", "photos.pdf")]
    columns = "%-18s %-9s %8s %10s %10s %8s"
    print(columns % ("page", "build", "cpu s", "render s", "stext s", "x MuPDF"))
    for title, name in files:
        pdf = os.path.join(work, name)
        times = {label: [] for label, _ in builds}
        render, stext = [], []
        for _ in range(pairs):
            for label, binary in builds:
                out = os.path.join(work, "beside-%s.pptx" % label)
                result = run(convert(binary, pdf, out))
                times[label].append(result[1] if result[3] == 0 else float("nan"))
            render.append(run(["mutool", "draw", "-r", "100", "-o", os.path.join(work, "beside%d.png"), pdf])[1])
            stext.append(run(["mutool", "draw", "-F", "stext", "-o", "/dev/null", pdf])[1])
        reference = median(render) + median(stext)
        for label, _ in builds:
            ours = median(times[label])
            print(columns % (title, label, "%.3f" % ours, "%.3f" % median(render), "%.3f" % median(stext),
                             "%.2f" % (ours / reference)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for flag, settings in (("--pdf2pptx", {"required": True}), ("--baseline", {}),
                           ("--shapes", {"default": "1000,100000"}), ("--runs", {"type": int, "default": 3}),
                           ("--work", {})):
        parser.add_argument(flag, **settings)
    parser.add_argument("--heap", action="store_true", help="also the heap's peak, through heaptrack")
    parser.add_argument("--beside-mutool", action="store_true",
                        help="only the pages of small pictures and the photo page beside MuPDF")
    parser.add_argument("--pairs", type=int, default=7, help="rounds of --beside-mutool")
    options = parser.parse_args()
    counts = [int(n) for n in options.shapes.split(",") if n]
    work = options.work or tempfile.mkdtemp(prefix="capture-bench-")
    os.makedirs(work, exist_ok=True)
    make_pages(work, counts)
    builds = [("ours", options.pdf2pptx)] + ([("baseline", options.baseline)] if options.baseline else [])
    if options.beside_mutool:
        beside_mutool(builds, work, options.pairs)
        return 0

    pdf = os.path.join(work, "photos.pdf")
    columns = "%-10s %-22s %8s %8s %8s %9s %8s %9s"
    print(columns % ("build", "page", "s", "cpu s", "MB", "mutool s", "cpu s", "mutool MB"))
    ref = best(["mutool", "draw", "-r", "100", "-o", os.path.join(work, "photos.png"), pdf], options.runs)
    for label, binary in builds:
        ours = best(convert(binary, pdf, os.path.join(work, "photos.pptx")), options.runs)
        print(columns % ((label, "16 photos") + tuple("%.2f" % v for v in ours[:2]) + ("%.1f" % ours[2],) +
                         tuple("%.2f" % v for v in ref[:2]) + ("%.1f" % ref[2],)) +
              ("" if ours[3] == 0 else "  (exit %d)" % ours[3]))

    print()
    columns = "%-10s %-16s %8s %8s %8s %10s %9s %10s"
    print(columns % ("build", "page", "s", "cpu s", "RSS MB", "RSS KB/sh", "heap MB", "heap KB/sh"))
    for n in counts:
        pdf = os.path.join(work, "shapes%d.pdf" % n)
        for label, binary in builds:
            out = os.path.join(work, "shapes%d-%s.pptx" % (n, label))
            ours = best(convert(binary, pdf, out), options.runs)
            heap = heap_peak_mb(convert(binary, pdf, out), work) if options.heap else float("nan")
            print(columns % (label, "%d shapes" % n, "%.2f" % ours[0], "%.2f" % ours[1], "%.1f" % ours[2],
                             "%.2f" % (ours[2] * 1024 / n), "%.1f" % heap, "%.2f" % (heap * 1024 / n)) +
                  ("" if ours[3] == 0 else "  (exit %d)" % ours[3]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
