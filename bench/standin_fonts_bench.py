#!/usr/bin/python3
"""Time and peak memory of pdf2pptx reading many Type 0 fonts whose CMap
name the CMap folders lack (a stand-in) and which carry ToUnicode maps of
their own, whose code space then gives the codes.

    /usr/bin/python3 bench/standin_fonts_bench.py [--fonts N] [--runs N] [--keep FOLDER]
        BUILD_DIR [BUILD_DIR ...]

BUILD_DIR is a Release build (its app/pdf2pptx is run, with --text-only);
give two to compare a change with what it changes (a build of main, say).
Writes three one-page files of N fonts each (1,000 by default), every font
/Encoding /Custom-H over an Adobe-Japan1 descendant, each showing "Hello"
and one two-byte code:

  full.pdf     each font its own ToUnicode map of code space <0000> <FFFF>
               (as most such maps write)
  mixed.pdf    each its own map of code spaces <00> <7F> and <8000> <FFFF>
  shared.pdf   all fonts one ToUnicode map of code space <0000> <FFFF>

For each file and build it prints the median wall time, the median
processor time (user + system of the child), the largest resident size of
any run, and how many fonts' two-byte character reached the package.
Nothing here is a pass or fail.

Measured on Release builds on a shared machine (1,000 fonts, medians of
5 runs; wall s and peak MB): the build before stand-ins read their codes
by the font's own map, the build that first did (a node array of 256
entries per first byte of each font's code space) and the build that
keeps those codes as their ranges:

  input        before         per-byte arrays   ranges
  full.pdf     0.37 s, 267    1.71 s, 1,275     0.42 s, 276
  mixed.pdf    0.40 s, 267    0.96 s,   774     0.36 s, 276
  shared.pdf   0.34 s, 267    1.55 s, 1,275     0.41 s, 276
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

FONT = ("<< /Type /Font /Subtype /Type0 /BaseFont /MSGothic /Encoding /Custom-H "
        "/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>")
DESCENDANT = ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 2 >> /DW 1000 /FontDescriptor 5 0 R >>")
DESCRIPTOR = ("<< /Type /FontDescriptor /FontName /MSGothic /Flags 4 /FontBBox [0 -140 1000 860] /ItalicAngle 0 "
              "/Ascent 860 /Descent -140 /CapHeight 700 /StemV 80 >>")
# The character code <8000> maps to.
MARK = "\u65e5"


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def to_unicode(spaces):
    body = "1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n200 beginbfchar\n"
    body += "".join("<%04X> <%04X>\n" % (0x8000 + i, 0x65E5 + i) for i in range(200)) + "endbfchar\n"
    text = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n"
            "/CMapType 2 def\n%d begincodespacerange\n%sendcodespacerange\n%sendcmap\n"
            "CMapName currentdict /CMap defineresource pop\nend\nend\n") % (
                len(spaces), "".join("<%s> <%s>\n" % s for s in spaces), body)
    return stream(text.encode())


def write_fonts_file(path, fonts, spaces, shared):
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            5: DESCRIPTOR.encode()}
    resources, content = [], ["BT"]
    if shared:
        objs[6] = to_unicode(spaces)
    for i in range(fonts):
        font, descendant, unicode_map = 10 + 3 * i, 11 + 3 * i, 6 if shared else 12 + 3 * i
        objs[font] = (FONT % (descendant, unicode_map)).encode()
        objs[descendant] = DESCENDANT.encode()
        if not shared:
            objs[unicode_map] = to_unicode(spaces)
        resources.append("/F%d %d 0 R" % (i, font))
        # Columns of 100 lines, ten to a page width.
        if i % 100 == 0:
            content.append("1 0 0 1 %d 780 Tm" % (20 + 58 * (i // 100 % 10)))
        content.append("/F%d 6 Tf 0 -7 Td (Hello) Tj <8000> Tj" % i)
    content.append("ET")
    objs[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
               "/Contents 4 0 R >>" % " ".join(resources)).encode()
    objs[4] = stream("\n".join(content).encode())
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[num]) if num in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


def timed(command):
    """(wall seconds, CPU seconds of the child)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def peak_kb(command):
    """The largest resident size of one run, measured by a child of its own."""
    probe = ("import resource, subprocess, sys\n"
             "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", probe] + command, capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def marks_in(package):
    try:
        with zipfile.ZipFile(package) as z:
            return sum(z.read(n).decode("utf-8", "replace").count(MARK) for n in z.namelist()
                       if n.startswith("ppt/slides/slide"))
    except (OSError, zipfile.BadZipFile):
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fonts", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        inputs = [("full.pdf", [("0000", "FFFF")], False), ("mixed.pdf", [("00", "7F"), ("8000", "FFFF")], False),
                  ("shared.pdf", [("0000", "FFFF")], True)]
        print("%-12s %-40s %8s %8s %9s  %s" % ("input", "program", "wall s", "cpu s", "peak MB", "characters"))
        for name, spaces, shared in inputs:
            pdf = os.path.join(folder, name)
            write_fonts_file(pdf, args.fonts, spaces, shared)
            for build in args.builds:
                program = os.path.join(build, "app", "pdf2pptx")
                package = os.path.join(scratch, "out.pptx")
                command = [program, "--text-only", pdf, "-o", package]
                runs = [timed(command) for _ in range(args.runs)]
                peak = max(peak_kb(command) for _ in range(max(1, args.runs // 2)))
                print("%-12s %-40s %8.2f %8.2f %9.0f  %d/%d" % (
                    name, build[-40:], statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
                    peak / 1024.0, marks_in(package), args.fonts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
