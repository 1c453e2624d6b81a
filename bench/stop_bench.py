#!/usr/bin/python3
"""How long pdf2pptx takes to end once stopped inside a slow page, or while
it rebuilds the table of a large damaged file.

    /usr/bin/python3 bench/stop_bench.py [--runs N] [--signal INT|TERM|HUP] BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run); give two to compare
a change with what it changes (a build of main, say).

Each input is a one-page PDF written here whose fills are tiled with a cell
of 0.01 pt: every fill draws the tiling's whole budget of cells, and the
page raster is as large as the page. For each input and build, N times
(5 by default), the program is started on it with a cache folder of its
own; once its work folder is there and 0.3 s more have passed (it is then
inside the page), it is sent the signal (SIGINT by default). The script
prints the median and the longest wall time from the signal to the
program's end, and the CPU time (user + system) it used after the signal,
with its exit status (130 or 143 for a stop, anything else is marked).

Another input is a letter page of 6,000 fills through 600 soft masks (ten
fills a mask, each mask the luminosity of a radial shading over the page:
masked_paint_bench.py's masks300.pdf, twice as long); its signal goes
0.2 s after the work folder is there, well inside the page's masks (the
page takes about a second of CPU since a mask's shading is set pixel by
pixel: a later signal found it ended).

The last input is a header followed by 4 GB of zeros (a sparse file): no
cross-reference table, so the whole file is scanned to rebuild one. The
signal goes 0.5 s after the start, while that scan runs.
A stop that is heard within a second shows under 1 s on an idle machine.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def pdf_file(objects):
    """A PDF file of the given object bodies, numbered from 1 (the first is
    the catalog), with a cross-reference table that is right."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def tiny_cell_page(fills, side):
    """A PDF of one side x side page with fills pattern fills of 0.01-pt
    cells over the whole page."""
    cell = b"0 0 0.01 0.01 re f"
    content = b"".join(b"/Pattern cs /P0 scn 0 0 %d %d re f\n" % (side, side) for _ in range(fills))
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /Pattern << /P0 5 0 R >> >> "
        b"/Contents 4 0 R >>" % (side, side),
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
        b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01 "
        b"/Resources << >> /Length %d >>\nstream\n%s\nendstream" % (len(cell), cell),
    ]
    return pdf_file(objects)


def huge_damaged_file(path):
    """A header and 4 GB of zeros, written sparse."""
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        f.truncate(4 << 30)


def masked_fills_file(masks, fills_each):
    def write(path):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from masked_paint_bench import masked_fills_pdf
        masked_fills_pdf(path, masks, fills_each)
    return write


def tiles_file(fills, side):
    def write(path):
        with open(path, "wb") as f:
            f.write(tiny_cell_page(fills, side))
    return write


# (name, writer of the input, whether the signal waits for the work folder,
# seconds from then to the signal)
CASES = [
    ("twenty fills on a letter-sized page", tiles_file(20, 612), True, 0.3),
    ("one fill over a 7,200-pt page", tiles_file(1, 7200), True, 0.3),
    ("one fill over a 14,400-pt page", tiles_file(1, 14400), True, 0.3),
    ("6,000 fills through 600 soft masks", masked_fills_file(600, 10), True, 0.2),
    ("4 GB of zeros after a header", huge_damaged_file, False, 0.5),
]


def cpu_seconds(pid):
    """User + system time of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_stop(program, pdf, folder, signum, wait_work, delay):
    """(wall seconds from the signal to the end, CPU seconds after it, exit
    status); None when the program ended before it was inside the page.
    The signal goes delay seconds after the work folder is there (after the
    start without wait_work)."""
    cache = tempfile.mkdtemp(dir=folder)
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    out = os.path.join(folder, "tiles.pptx")
    child = subprocess.Popen([program, pdf, "-o", out], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    work = os.path.join(cache, "lumo2pptx")
    limit = time.monotonic() + 30
    while wait_work and child.poll() is None and time.monotonic() < limit:
        if os.path.isdir(work) and os.listdir(work):
            break
        time.sleep(0.01)
    time.sleep(delay)
    if child.poll() is not None:
        return None
    before = cpu_seconds(child.pid)
    start = time.monotonic()
    child.send_signal(signum)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if os.path.exists(out):
        os.unlink(out)
    return wall, usage.ru_utime + usage.ru_stime - before, child.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--signal", choices=["INT", "TERM", "HUP"], default="INT")
    parser.add_argument("--inputs", help="the numbers (from 0) of the inputs to run, such as 3,4 (default: all)")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    signum = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP}[args.signal]
    with tempfile.TemporaryDirectory() as folder:
        print("%-40s %-28s %9s %9s %9s  %s" % ("input", "build", "median s", "max s", "cpu s", "status"))
        for number, (name, write, wait_work, delay) in enumerate(CASES):
            if args.inputs and str(number) not in args.inputs.split(","):
                continue
            pdf = os.path.join(folder, "input-%d.pdf" % number)
            write(pdf)
            for build in args.builds:
                program = os.path.join(build, "app", "pdf2pptx")
                walls, cpus, statuses = [], [], set()
                for _ in range(args.runs):
                    got = one_stop(program, pdf, folder, signum, wait_work, delay)
                    if got is None:
                        statuses.add("ended before the stop")
                        continue
                    walls.append(got[0])
                    cpus.append(got[1])
                    statuses.add(str(got[2]))
                stopped = {"130", "143"}
                marks = ", ".join(sorted(statuses)) + ("" if statuses <= stopped else "  (!)")
                if walls:
                    print("%-40s %-28s %9.3f %9.3f %9.3f  %s" % (name, build[-28:], statistics.median(walls),
                                                                  max(walls), statistics.median(cpus), marks))
                else:
                    print("%-40s %-28s %9s %9s %9s  %s" % (name, build[-28:], "-", "-", "-", marks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
