#!/usr/bin/python3
"""Text-only conversions of documents whose objects lie in large object
streams, beside mutool.

    /usr/bin/python3 bench/objstm_bench.py [--runs N] [--pages N,N,...]
        [--streams K,K,...] [--page-bytes B] [--no-padded] [--small-disk MB]
        BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run); give two to compare
a change with what it changes (a build of main, say).

Makes its inputs in a scratch folder:
  pages-N-in-K.pdf
                N pages (2,000, 4,000, 6,000 and 8,000 by default) whose page
                dictionaries of about B bytes each (4 KB by default) lie in K
                Flate object streams (1 by default; --streams 2,4 gives the
                layouts of a writer that fills its streams round-robin), page
                i in stream i mod K, the catalog, the page tree and the font
                in the first: each stream decodes to about B x N / K, and
                together past the 16 MB that the object stream cache keeps
                from 4,000 pages of 4 KB on, so that pages read in order
                alternate between streams that cannot all be kept. The
                content streams lie outside them. Written here byte by byte:
                qpdf and pikepdf write object streams of 100 objects.
  padded.pdf    one page whose font, page, page tree and catalog lie in one
                object stream that decodes to 70 MB, the font first
                (tests/scripts/make_repair_fixtures.py).
With --small-disk MB (as the superuser) each build also runs with its work
files on a tmpfs of MB megabytes, mounted for the run: below the room the
object-stream work file leaves free, the streams pushed out of the cache
are kept in memory instead of in the work file.
For each input it runs, interleaved and N times each (3 by default),
`pdf2pptx --text-only` of every build given and
`mutool draw -F stext -o /dev/null`, and prints the median wall time, the
largest resident size, and the ratio to mutool; for the page documents also
the time per 1,000 pages, which stays flat when the time is linear in the
page count. The processor time (user and system) and its ratio to mutool's
are printed as well: on a loaded machine they move less than the wall time.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))

def page_objstm_pdf(pages, streams=1, page_bytes=4096):
    # Objects: 1 catalog, 2 page tree, 3 font, 4.. pages (in the object
    # streams); then one content stream per page, the object streams and
    # the cross-reference stream.
    first_page = 4
    first_content = first_page + pages
    first_objstm = first_content + pages
    xref_num = first_objstm + streams
    kids = b" ".join(b"%d 0 R" % (first_page + i) for i in range(pages))
    bodies = [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages),
        (3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
    ]
    for i in range(pages):
        head = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                b"/Contents %d 0 R /PieceInfo << /Bench << /Private (" % (first_content + i))
        tail = b") >> >> >>"
        filler = (b"page %d of the object-stream benchmark " % (i + 1)) * (page_bytes // 30 + 1)
        bodies.append((first_page + i, head + filler[:page_bytes - len(head) - len(tail)] + tail))
    # Stream k holds the pages i with i mod K = k, in order; the first also
    # the catalog, the page tree and the font.
    members = [[] for _ in range(streams)]
    for n, (num, body) in enumerate(bodies):
        members[0 if num < first_page else (num - first_page) % streams].append((num, body))
    where = {}
    parts = [b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"]
    at = len(parts[0])
    offsets = {}
    for i in range(pages):
        content = b"BT /F1 24 Tf 72 700 Td (Page %d of many) Tj ET" % (i + 1)
        offsets[first_content + i] = at
        parts.append(b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (first_content + i,
                                                                                       len(content), content))
        at += len(parts[-1])
    out = b"".join(parts)
    for k in range(streams):
        header = []
        data = []
        at = 0
        for index, (num, body) in enumerate(members[k]):
            header.append(b"%d %d " % (num, at))
            data.append(body + b"\n")
            at += len(body) + 1
            where[num] = (first_objstm + k, index)
        header = b"".join(header)
        packed = zlib.compress(header + b"".join(data), 6)
        offsets[first_objstm + k] = len(out)
        out += b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n" % (
            first_objstm + k, len(members[k]), len(header), len(packed))
        out += packed + b"\nendstream\nendobj\n"
    offsets[xref_num] = len(out)
    rows = []
    for n in range(xref_num + 1):
        if n in offsets:
            rows.append(bytes([1]) + offsets[n].to_bytes(4, "big") + bytes(3))
        elif n in where:
            rows.append(bytes([2]) + where[n][0].to_bytes(4, "big") + where[n][1].to_bytes(3, "big"))
        else:
            rows.append(bytes([0]) + bytes(4) + b"\xff\xff\xff")
    packed_rows = zlib.compress(b"".join(rows), 6)
    out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 3] /Root 1 0 R /Filter /FlateDecode /Length %d >>\n" % (
        xref_num, xref_num + 1, len(packed_rows))
    out += b"stream\n" + packed_rows + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % offsets[xref_num]
    return out


def run_once(argv, cwd):
    # The resident size comes from /usr/bin/time: the child's own figure
    # would count this script's memory from before the exec.
    size_file = os.path.join(cwd, "maxrss.txt")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", size_file] + argv, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("failed (status %d): %s" % (code, " ".join(argv)))
    # The processor time (user and system) of the tool, which /usr/bin/time
    # waited for: on a shared machine it moves less than the wall time.
    cpu = usage.ru_utime + usage.ru_stime
    with open(size_file) as f:
        return wall, cpu, int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pages", default="2000,4000,6000,8000")
    parser.add_argument("--streams", default="1")
    parser.add_argument("--page-bytes", type=int, default=4096)
    parser.add_argument("--no-padded", action="store_true")
    parser.add_argument("--small-disk", type=int, default=0, metavar="MB")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="objstm-bench-") as tmp:
        small = None
        if args.small_disk:
            small = os.path.join(tmp, "small-disk")
            os.mkdir(small)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % args.small_disk, "tmpfs", small]).returncode:
                sys.exit("--small-disk mounts a tmpfs: run it as the superuser")
        try:
            run_inputs(args, tmp, small)
        finally:
            if small:
                subprocess.run(["umount", small])


def run_inputs(args, tmp, small):
    inputs = []
    for streams in [int(k) for k in args.streams.split(",") if k]:
        for pages in [int(p) for p in args.pages.split(",") if p]:
            path = os.path.join(tmp, "pages-%d-in-%d.pdf" % (pages, streams))
            with open(path, "wb") as f:
                f.write(page_objstm_pdf(pages, streams, args.page_bytes))
            inputs.append((path, pages))
    if not args.no_padded:
        import make_repair_fixtures
        path = os.path.join(tmp, "padded.pdf")
        with open(path, "wb") as f:
            f.write(make_repair_fixtures.padded_objstm()[0])
        inputs.append((path, 0))
    tools = [("mutool", lambda path, out: ["mutool", "draw", "-F", "stext", "-o", "/dev/null", path])]
    for build in args.builds:
        exe = os.path.abspath(os.path.join(build, "app", "pdf2pptx"))
        # The work files go to XDG_CACHE_HOME: a roomy folder, and with
        # --small-disk also the small one.
        for name, cache in [(build, tmp)] + ([(build + "@%dMB" % args.small_disk, small)] if small else []):
            tools.append((name, lambda path, out, exe=exe, cache=cache: ["env", "XDG_CACHE_HOME=" + cache, exe,
                                                                          path, "-o", out, "--text-only"]))
    print("%-19s %-28s %8s %10s %9s %12s %8s %9s" % ("input", "tool", "wall s", "max RSS MB", "x mutool",
                                                     "s/1000 pages", "cpu s", "x mutool"))
    for path, pages in inputs:
        walls = {name: [] for name, _ in tools}
        cpus = {name: [] for name, _ in tools}
        rss = {name: 0 for name, _ in tools}
        for _ in range(args.runs):
            for name, argv in tools:
                out = os.path.join(tmp, "out.pptx")
                if os.path.exists(out):
                    os.remove(out)
                wall, cpu, maxrss = run_once(argv(path, out), tmp)
                walls[name].append(wall)
                cpus[name].append(cpu)
                rss[name] = max(rss[name], maxrss)
        base = statistics.median(walls["mutool"])
        base_cpu = statistics.median(cpus["mutool"])
        for name, _ in tools:
            w = statistics.median(walls[name])
            c = statistics.median(cpus[name])
            per = "%12.3f" % (w * 1000 / pages) if pages else "%12s" % ""
            print("%-19s %-28s %8.3f %10.1f %9.2f %s %8.3f %9.2f" % (os.path.basename(path), name[-28:], w,
                                                                    rss[name] / 1024, w / base, per, c,
                                                                    c / base_cpu))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
