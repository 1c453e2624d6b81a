#!/usr/bin/python3
"""Start-up cost of small conversions, and the cost of conversions with
graphics, beside mutool.

    /usr/bin/python3 bench/startup_bench.py [--runs N] [--pages N] [--graphics-runs N] [--busy-pages N]
        BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run); give two to compare
a change with what it changes (a build of main, say).

Makes its inputs in a scratch folder: a one-page text-only PDF (reportlab)
and, with --pages, a document of that many pages in object streams, without
and with an outline of a bookmark a page (pikepdf).
For each input it runs, interleaved and N times each (30 by default),
`pdf2pptx --text-only` of every build given (before and after a change, say)
and `mutool draw -F stext -o /dev/null`, and prints the median wall time and
the median CPU time (user + system, of the process and its children) of each,
with the ratio to mutool. The first round of runs warms the caches and is not
counted.

pdf2pptx converting the first page only of the many-page documents
(--pages 1) shows what opening a document costs before page 1.

Then, --graphics-runs times each (10 by default), conversions with
graphics (pdf2pptx's default mode) of the sample (samples/sample.pdf) and
of a busy report of --busy-pages pages (bench/make_conversion_bench_pdf.py
--graphics: text, ruled tables, links, a bar chart and a photo), beside
`mutool draw -r 100 -F png -o /dev/null` of the same file (the raster the
graphics pass draws).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def make_one_page(path):
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path)
    c.setFont("Helvetica", 12)
    for i in range(40):
        c.drawString(72, 760 - i * 16, "Line %d of a one-page text-only document, with a few words." % i)
    c.showPage()
    c.save()


def make_many_pages(path, pages, outline=False):
    import pikepdf
    pdf = pikepdf.new()
    font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    for i in range(pages):
        content = pdf.make_stream(b"BT /F1 12 Tf 72 720 Td (Page %d of many) Tj ET" % (i + 1))
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Contents=content,
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
        pdf.pages.append(pikepdf.Page(page))
    if outline:
        # A book's outline: a bookmark per page.
        with pdf.open_outline() as o:
            for i in range(pages):
                o.root.append(pikepdf.OutlineItem("Chapter %d of the book" % (i + 1), i))
    pdf.save(path, object_stream_mode=pikepdf.ObjectStreamMode.generate)


def run_once(argv, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("failed (status %d): %s" % (proc.returncode, " ".join(argv)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--pages", type=int, default=2000, help="pages of the many-page document (0: none)")
    ap.add_argument("--graphics-runs", type=int, default=10, help="runs of the conversions with graphics (0: none)")
    ap.add_argument("--busy-pages", type=int, default=10, help="pages of the busy report")
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="startup-bench-") as work:
        text_only(args, work)
        if args.graphics_runs > 0:
            with_graphics(args, work)


def text_only(args, work):
    inputs = [("one page", os.path.join(work, "one.pdf"), [])]
    make_one_page(inputs[0][1])
    if args.pages > 0:
        many = os.path.join(work, "many.pdf")
        make_many_pages(many, args.pages)
        inputs.append(("page 1 of %d" % args.pages, many, ["--pages", "1"]))
        book = os.path.join(work, "book.pdf")
        make_many_pages(book, args.pages, outline=True)
        inputs.append(("page 1 of %d, a bookmark a page" % args.pages, book, ["--pages", "1"]))
    for title, pdf, extra in inputs:
        commands = []
        for n, build in enumerate(args.builds):
            exe = os.path.join(os.path.abspath(build), "app", "pdf2pptx")
            out = os.path.join(work, "out%d.pptx" % n)
            commands.append(("pdf2pptx %s" % build, [exe, pdf, "--text-only", "-o", out] + extra, out))
        commands.append(("mutool draw -F stext", ["mutool", "draw", "-F", "stext", "-o", "/dev/null", pdf]
                         + (["1"] if extra else []), None))
        interleave(title, commands, args.runs, work)


def with_graphics(args, work):
    busy = os.path.join(work, "busy.pdf")
    subprocess.run([sys.executable, os.path.join(HERE, "make_conversion_bench_pdf.py"), busy,
                    str(args.busy_pages), "--graphics"], check=True, stdout=subprocess.DEVNULL)
    for title, pdf in (("the sample, with graphics", os.path.join(HERE, "..", "samples", "sample.pdf")),
                       ("a busy report of %d pages, with graphics" % args.busy_pages, busy)):
        commands = []
        for n, build in enumerate(args.builds):
            exe = os.path.join(os.path.abspath(build), "app", "pdf2pptx")
            out = os.path.join(work, "graphics%d.pptx" % n)
            commands.append(("pdf2pptx %s" % build, [exe, pdf, "-o", out], out))
        commands.append(("mutool draw -r 100", ["mutool", "draw", "-r", "100", "-F", "png", "-o", "/dev/null", pdf],
                         None))
        interleave(title, commands, args.graphics_runs, work)


def interleave(title, commands, runs, work):
    """Runs the commands in turn, runs times after a first uncounted round,
    and prints their medians beside the last command's (mutool's)."""
    walls = {name: [] for name, _, _ in commands}
    cpus = {name: [] for name, _, _ in commands}
    for r in range(runs + 1):
        for name, argv, out in commands:
            if out and os.path.exists(out):
                os.unlink(out)
            wall, cpu = run_once(argv, work)
            if r > 0:
                walls[name].append(wall)
                cpus[name].append(cpu)
    reference = commands[-1][0]
    ref_wall = statistics.median(walls[reference])
    ref_cpu = statistics.median(cpus[reference])
    print("%s (%d runs each, interleaved; medians)" % (title, runs))
    for name, _, _ in commands:
        w, c = statistics.median(walls[name]), statistics.median(cpus[name])
        print("  %-60s wall %7.1f ms (%.2fx)  cpu %7.1f ms (%.2fx)" %
              (name, w * 1000, w / ref_wall, c * 1000, c / ref_cpu))


if __name__ == "__main__":
    main()
