#!/usr/bin/python3
"""Time of pdf2pptx on files whose content streams do not say where they end,
beside `mutool draw -F stext` on the same files.

    /usr/bin/python3 bench/endstream_bench.py [--pages N,N,...] [--runs N] [--kinds K,K,...]
        BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run, with --text-only);
give two to compare a change with main. For each page count (2,000, 4,000
and 8,000 by default) a file of each kind is written here, each page
drawing one line of its own text:

  no-length   every content stream without /Length and without
              "endstream": its data ends where the next object begins;
  wrong-length  every content stream with /Length 5 (far too short) and
              its "endstream" in place;
  wrong-no-end  every content stream with /Length 5 and no "endstream".

Each is converted N times (3 by default); the script prints the median wall
and CPU time (user + system of the child), the ratio to mutool's median,
the time per 1,000 pages (flat when the time is linear in the pages), and
whether every page's text reached the package (the last page's words are
looked for in the last slide).
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

from stop_bench import pdf_file


def pages_file(pages, kind):
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    kids = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages), font]
    for i in range(pages):
        content = b"BT /F1 18 Tf 72 700 Td (line of page %d) Tj ET" % (i + 1)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i))
        if kind == "no-length":
            objects.append(b"<< >>\nstream\n%s\n" % content)
        elif kind == "wrong-no-end":
            objects.append(b"<< /Length 5 >>\nstream\n%s\n" % content)
        else:
            objects.append(b"<< /Length 5 >>\nstream\n%s\nendstream" % content)
    return pdf_file(objects)


def timed(command, env=None):
    """(wall seconds, CPU seconds of the child, exit status)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    status = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), status


def last_slide_has(package, pages):
    try:
        with zipfile.ZipFile(package) as z:
            xml = z.read("ppt/slides/slide%d.xml" % pages).decode("utf-8", "replace")
    except (OSError, KeyError, zipfile.BadZipFile):
        return False
    return ("page %d" % pages) in xml


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", default="2000,4000,8000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--kinds", default="no-length,wrong-length,wrong-no-end")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    counts = [int(n) for n in args.pages.split(",")]
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, XDG_CACHE_HOME=folder)
        print("%-13s %6s %-28s %8s %8s %7s %10s  %s" % ("file", "pages", "program", "wall s", "cpu s", "x mutool",
                                                        "s/1000 pp", "text"))
        for kind in args.kinds.split(","):
            for pages in counts:
                pdf = os.path.join(folder, "%s-%d.pdf" % (kind, pages))
                with open(pdf, "wb") as f:
                    f.write(pages_file(pages, kind))
                runs = [timed(["mutool", "draw", "-q", "-F", "stext", "-o", os.devnull, pdf])
                        for _ in range(args.runs)]
                mutool = statistics.median(r[0] for r in runs)
                print("%-13s %6d %-28s %8.2f %8.2f %7s %10.3f" % (
                    kind, pages, "mutool draw -F stext", mutool, statistics.median(r[1] for r in runs), "1.0",
                    1000 * mutool / pages))
                for build in args.builds:
                    program = os.path.join(build, "app", "pdf2pptx")
                    package = os.path.join(folder, "out.pptx")
                    runs = []
                    for _ in range(args.runs):
                        if os.path.exists(package):
                            os.unlink(package)
                        runs.append(timed([program, "--text-only", pdf, "-o", package], env))
                    wall = statistics.median(r[0] for r in runs)
                    text = "all pages" if last_slide_has(package, pages) else "text lost (status %d)" % runs[-1][2]
                    print("%-13s %6d %-28s %8.2f %8.2f %7.1f %10.3f  %s" % (
                        kind, pages, build[-28:], wall, statistics.median(r[1] for r in runs), wall / mutool,
                        1000 * wall / pages, text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
