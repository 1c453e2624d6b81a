#!/usr/bin/python3
"""Peak memory and time of pdf2pptx rebuilding the table of a large damaged
file of small objects.

    /usr/bin/python3 bench/rebuild_bench.py [--megabytes N] [--runs N] [--keep PATH]
        BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run, with --text-only);
give two to compare a change with what it changes (a build of an older
commit, say). The file (1,024 MB by default) is written here: one page
whose text names the file, then small filler objects of about 120 bytes
each, numbered from 10 up to the format's limit and then again from 10
(a later header of an object replaces an earlier one), each quoting an
object header inside a literal string, one in forty a short stream with a
direct Length whose data holds a header at the start of a line; a trailer
at the end and no cross-reference table, so that the whole file is
scanned for its objects. --keep writes the file to PATH and keeps it (it
is reused when it exists with the same size).

For each build it prints the median wall time, the median processor time
(user + system of the child), the largest resident size of any run, and
whether the page's text reached the package.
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

MAX_OBJECT = 8388607
TEXT = b"Rebuilt from a scan"


def write_damaged_file(path, megabytes):
    target = megabytes << 20
    content = b"BT /F1 24 Tf 72 700 Td (" + TEXT + b") Tj ET"
    head = (b"%%PDF-1.4\n"
            b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
            b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>\nendobj\n"
            b"4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"
            b"5 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(content), content))
    with open(path, "wb") as f:
        f.write(head)
        written = len(head)
        num = 10
        chunk = []
        while written < target:
            if num % 40 == 0:
                data = b"q\n%d 0 obj\nQ" % (num + 1)
                obj = b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (num, len(data), data)
            else:
                obj = (b"%d 0 obj\n<< /Type /Filler /Index %d /Note (not the header of %d 0 obj) "
                       b"/Pad [1 2 3 4 5 6 7 8 9 10] >>\nendobj\n" % (num, num, num + 3))
            chunk.append(obj)
            written += len(obj)
            num = num + 1 if num < MAX_OBJECT else 10
            if len(chunk) >= 100000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(b"trailer\n<< /Root 1 0 R >>\n%%EOF\n")


def timed(command, env):
    """(wall seconds, CPU seconds of the child, exit status, peak kB of any child so far)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    status = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, status


def peak_kb(command, env):
    """The largest resident size of one run, measured by a child of its own."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", probe] + command, env=env, capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--megabytes", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        pdf = args.keep or os.path.join(folder, "damaged.pdf")
        if not (os.path.exists(pdf) and abs(os.path.getsize(pdf) - (args.megabytes << 20)) < 4096):
            write_damaged_file(pdf, args.megabytes)
        env = dict(os.environ, XDG_CACHE_HOME=folder)
        print("file %s, %.0f MB" % (pdf, os.path.getsize(pdf) / 1048576.0))
        print("%-40s %8s %8s %9s  %s" % ("program", "wall s", "cpu s", "peak MB", "text"))
        for build in args.builds:
            program = os.path.join(build, "app", "pdf2pptx")
            package = os.path.join(folder, "out.pptx")
            command = [program, "--text-only", pdf, "-o", package]
            runs = [timed(command, env) for _ in range(args.runs)]
            peak = max(peak_kb(command, env) for _ in range(max(1, args.runs // 2)))
            try:
                with zipfile.ZipFile(package) as z:
                    found = TEXT.decode() in z.read("ppt/slides/slide1.xml").decode("utf-8", "replace")
            except (OSError, KeyError, zipfile.BadZipFile):
                found = False
            print("%-40s %8.2f %8.2f %9.0f  %s" % (
                build[-40:], statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
                peak / 1024.0, "page text" if found else "text lost (status %d)" % runs[-1][2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
