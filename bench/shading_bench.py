#!/usr/bin/python3
"""Costs of mesh shadings and tall pages in the converter, in one run:

  * mesh pages of 1,000 to 100,000 triangles (free-form, each triangle
    spanning a large part of the page, corners of random colours): the
    converter's time and peak memory beside `mutool draw -r 100` of the
    same page;
  * a page of 10,000 table rows, 200,000 points tall: time and peak memory;
  * a busy page of 3,000 fills, 4,000 points square (one whole-page picture
    of the largest raster a page gets): time and peak memory;
  * how long the converter takes to exit after SIGTERM arrives in the
    middle of the largest mesh page, the table page and the busy page, at
    each of the given times into the run (the longest wait is the figure:
    the steps of a page differ in how often they look at the stop).

  /usr/bin/python3 bench/shading_bench.py --pdf2pptx build/rel/app/pdf2pptx \\
      [--triangles 1000,10000,100000] [--rows 10000] [--stop-after 0.5,1,1.5,2] [--work DIR]

With --pages, instead: the pages of bench/make_shading_tiling_bench_pdfs.py
(a 14-page paper of axial shadings, one function shading through 500 and
3,000 small clips, images in tiling patterns, a tiled page, a pattern
without steps, 7,000 small clipped axial shadings in a Separation colour
through 40 forms), each converted
text-only beside `mutool draw -F stext` and with graphics beside
`mutool draw -r 100` plus stext, in interleaved runs (median CPU seconds of
--repeat runs) and the peak resident set of any run; --before adds an older
pdf2pptx to the same runs, and the text of each text-only package is
compared with the older one's.

  /usr/bin/python3 bench/shading_bench.py --pages --pdf2pptx NEW [--before OLD] [--repeat 5]

Times are wall-clock seconds and CPU seconds (user and system: steadier on
a busy machine), memory the peak resident set (os.wait4; it counts the
forked benchmark before the program started, so no figure is below about
14 MB). Use a Release build; nothing here is a pass or fail.

Measured on a Separation shadings page like sepshadings.pdf here (1.07
million bands, each a thin convex quadrilateral about 26 rows tall and a
pixel or two wide; on sepshadings.pdf itself the CPU seconds went to 0.70
of what they were), Release
unity builds, before and after the rasterizer found a convex polygon's
rows edge by edge and set a solid one's rows in a loop of its own (page
pictures byte for byte the same): valgrind --tool=callgrind counted
14,204 M / 7,491 M instructions for the conversion, against 3,043 M for
`mutool draw -r 100` plus its stext pass (4.67x / 2.46x); farm-bench's
paired CPU seconds over that MuPDF pair, 11 runs on a machine loaded 20
deep, gave a median of 2.69x / 1.74x. The radial page of
bench/stroke_bench.py counted 913 M / 915 M, its ECG lines page 3,199 M /
3,200 M.

With a cleared path keeping a small subpath's storage for the next (each
band was a path allocated and freed: five blocks a band) and a linear
exponential function skipping pow, sepshadings.pdf here, Release build:
7,250 M / 6,049 M instructions (callgrind) against 3,043 M for MuPDF's
pair (2.38x / 1.99x); farm-bench's paired CPU seconds, 11 pairs pinned to
one processor on a quiet machine, a median of 2.18x / 1.84x. The page
pictures are the same byte for byte.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402

PAGE = (600, 800)


def mesh_page(path, triangles, seed=1):
    rnd = random.Random(seed)
    data = bytearray()
    for _ in range(triangles * 3):
        qx, qy = rnd.randrange(65536), rnd.randrange(65536)
        data += bytes([0, qx >> 8, qx & 255, qy >> 8, qy & 255,
                       rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)])
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Shading << /M 5 0 R >> >> "
        b"/Contents 4 0 R >>" % PAGE,
        stream(b"", b"/M sh\n"),
        stream(b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
               b"/BitsPerFlag 8 /Decode [0 %d 0 %d 0 1 0 1 0 1] /Filter /FlateDecode" % PAGE,
               zlib.compress(bytes(data))),
    ])


def table_page(path, rows):
    """rows ruled rows of four cells with text, 20 points each, on one page."""
    row_height, width = 20, 500
    height = rows * row_height + 100
    out = bytearray(b"0.5 w\n")
    top = height - 50
    for r in range(rows + 1):
        y = top - r * row_height
        out += b"50 %d m %d %d l S\n" % (y, 50 + width, y)
    for c in range(5):
        x = 50 + c * width // 4
        out += b"%d %d m %d %d l S\n" % (x, top, x, top - rows * row_height)
    out += b"BT /F1 9 Tf\n"
    for r in range(rows):
        y = top - r * row_height - 14
        for c in range(4):
            out += b"1 0 0 1 %d %d Tm (r%d c%d) Tj\n" % (56 + c * width // 4, y, r, c)
    out += b"ET\n"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 %d] /Resources << /Font << /F1 5 0 R >> >> "
        b"/Contents 4 0 R >>" % height,
        stream(b"/Filter /FlateDecode", zlib.compress(bytes(out))),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ])


def busy_page(path, fills=3000, side=4000, seed=3):
    """fills filled rectangles of random colours and sizes on a square page."""
    rnd = random.Random(seed)
    out = bytearray()
    for _ in range(fills):
        out += b"%.3f %.3f %.3f rg %d %d %d %d re f\n" % (
            rnd.random(), rnd.random(), rnd.random(), rnd.randrange(side), rnd.randrange(side),
            5 + rnd.randrange(400), 5 + rnd.randrange(400))
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R >>" % (side, side),
        stream(b"/Filter /FlateDecode", zlib.compress(bytes(out))),
    ])


def run(command, stop_after=None):
    """Wall time, CPU time (user and system), peak RSS in MB and exit
    status; with stop_after, SIGTERM is sent after that many seconds and the
    wall time is from the signal (None when the run ended before it)."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    signalled = None
    if stop_after is not None:
        deadline = start + stop_after
        # Not Popen.poll: it would reap the child before wait4 sees it.
        while time.monotonic() < deadline:
            if os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
                break
            time.sleep(0.05)
        else:
            signalled = time.monotonic()
            os.kill(child.pid, signal.SIGTERM)
    _, status, usage = os.wait4(child.pid, 0)
    end = time.monotonic()
    wall = end - signalled if signalled else (None if stop_after is not None else end - start)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, os.waitstatus_to_exitcode(status)


def slide_texts(pptx):
    import re
    import zipfile
    with zipfile.ZipFile(pptx) as z:
        names = sorted(n for n in z.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n))
        return [re.findall(rb"<a:t>([^<]*)</a:t>", z.read(n)) for n in names]


def pages_bench(options, work):
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_shading_tiling_bench_pdfs.py"), work], check=True)
    programs = [("after", options.pdf2pptx)] + ([("before", options.before)] if options.before else [])
    pages = [("paper", "paper.pdf", True), ("clips500", "clips500.pdf", True), ("clips3000", "clips3000.pdf", True),
             ("clips500", "clips500.pdf", False), ("clips3000", "clips3000.pdf", False),
             ("tiles", "tiles.pdf", False), ("tiledpage", "tiledpage.pdf", False), ("nosteps", "nosteps.pdf", False),
             ("sepshadings", "sepshadings.pdf", False)]
    print("%-11s %-9s %9s %9s %9s %8s %8s %8s %9s %9s" % (
        "page", "mode", "after s", "before s", "mutool s", "after x", "before x", "after MB", "before MB",
        "mutool MB"))
    for name, file, text_only in pages:
        pdf = os.path.join(work, file)
        cpu = {label: [] for label, _ in programs}
        cpu["mutool"] = []
        # The peak resident set of any run (for mutool, of its larger pass).
        peak = {k: 0.0 for k in cpu}
        for _ in range(options.repeat):
            for label, program in programs:
                command = [program] + (["--text-only"] if text_only else []) + [
                    pdf, "-o", os.path.join(work, "%s-%s-%s.pptx" % (name, label, text_only))]
                _, seconds, mb, _ = run(command)
                cpu[label].append(seconds)
                peak[label] = max(peak[label], mb)
            _, ref, mb, _ = run(["mutool", "draw", "-F", "stext", "-o", "/dev/null", pdf])
            peak["mutool"] = max(peak["mutool"], mb)
            if not text_only:
                _, seconds, mb, _ = run(["mutool", "draw", "-r", "100", "-o", os.path.join(work, "ref.png"), pdf])
                ref += seconds
                peak["mutool"] = max(peak["mutool"], mb)
            cpu["mutool"].append(ref)
        med = {k: sorted(v)[len(v) // 2] for k, v in cpu.items()}
        before = med.get("before")
        print("%-11s %-9s %9.3f %9s %9.3f %8.2f %8s %8.1f %9s %9.1f" % (
            name, "text-only" if text_only else "graphics", med["after"],
            "-" if before is None else "%.3f" % before, med["mutool"], med["after"] / max(med["mutool"], 1e-6),
            "-" if before is None else "%.2f" % (before / max(med["mutool"], 1e-6)), peak["after"],
            "-" if before is None else "%.1f" % peak["before"], peak["mutool"]))
        if text_only and options.before:
            same = slide_texts(os.path.join(work, "%s-after-True.pptx" % name)) == slide_texts(
                os.path.join(work, "%s-before-True.pptx" % name))
            print("%-10s text of the slides %s" % ("", "unchanged" if same else "CHANGED"))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--pages", action="store_true")
    parser.add_argument("--before")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--triangles", default="1000,10000,100000")
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--stop-after", default="0.5,1,1.5,2")
    parser.add_argument("--work")
    options = parser.parse_args()
    work = options.work or tempfile.mkdtemp(prefix="shading-bench-")
    os.makedirs(work, exist_ok=True)
    if options.pages:
        return pages_bench(options, work)
    counts = [int(n) for n in options.triangles.split(",") if n]

    print("%-22s %8s %8s %8s %8s %8s %8s %7s" % ("page", "ours s", "cpu s", "ours MB", "mutool s", "cpu s",
                                                  "mutool MB", "cpu x"))
    for n in counts:
        pdf = os.path.join(work, "mesh%d.pdf" % n)
        mesh_page(pdf, n)
        ours = run([options.pdf2pptx, pdf, "-o", os.path.join(work, "mesh%d.pptx" % n)])
        ref = run(["mutool", "draw", "-r", "100", "-o", os.path.join(work, "mesh%d.png" % n), pdf])
        print("%-22s %8.2f %8.2f %8.1f %8.2f %8.2f %8.1f %7.2f%s" % (
            "mesh %d triangles" % n, ours[0], ours[1], ours[2], ref[0], ref[1], ref[2],
            ours[1] / max(ref[1], 1e-6), "" if ours[3] == 0 else "  (exit %d)" % ours[3]))

    table = os.path.join(work, "table%d.pdf" % options.rows)
    table_page(table, options.rows)
    ours = run([options.pdf2pptx, table, "-o", os.path.join(work, "table.pptx")])
    print("%-22s %8.2f %8.2f %8.1f%s" % ("table %d rows" % options.rows, ours[0], ours[1], ours[2],
                                         "" if ours[3] == 0 else "  (exit %d)" % ours[3]))
    busy = os.path.join(work, "busy.pdf")
    busy_page(busy)
    ours = run([options.pdf2pptx, busy, "-o", os.path.join(work, "busy.pptx")])
    print("%-22s %8.2f %8.2f %8.1f%s" % ("busy page 3000 fills", ours[0], ours[1], ours[2],
                                         "" if ours[3] == 0 else "  (exit %d)" % ours[3]))

    times = [float(t) for t in options.stop_after.split(",") if t]
    print("\nstop latency: seconds from SIGTERM to exit, SIGTERM at %s s into the run"
          % ", ".join("%g" % t for t in times))
    stops = [("mesh %d triangles" % counts[-1], os.path.join(work, "mesh%d.pdf" % counts[-1]))] if counts else []
    stops.append(("table %d rows" % options.rows, table))
    stops.append(("busy page 3000 fills", busy))
    for name, pdf in stops:
        waits = []
        for after in times:
            latency, _, _, code = run([options.pdf2pptx, pdf, "-o", os.path.join(work, "stopped.pptx")],
                                      stop_after=after)
            waits.append("done" if latency is None else "%.2f" % latency)
        measured = [float(w) for w in waits if w != "done"]
        print("%-22s %s   longest %s" % (name, " ".join("%6s" % w for w in waits),
                                        "%.2f" % max(measured) if measured else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
