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
import statistics
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from make_hostile_graphics_fixtures import stream, write_pdf  # noqa: E402
from rebuild_bench import peak_kb, timed  # noqa: E402

FONT = ("<< /Type /Font /Subtype /Type0 /BaseFont /MSGothic /Encoding /Custom-H "
        "/DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>")
DESCENDANT = ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 2 >> /DW 1000 /FontDescriptor 5 0 R >>")
DESCRIPTOR = ("<< /Type /FontDescriptor /FontName /MSGothic /Flags 4 /FontBBox [0 -140 1000 860] /ItalicAngle 0 "
              "/Ascent 860 /Descent -140 /CapHeight 700 /StemV 80 >>")
# The character code <8000> maps to.
MARK = "\u65e5"


def to_unicode(spaces):
    body = "1 beginbfrange\n<20> <7E> <0020>\nendbfrange\n200 beginbfchar\n"
    body += "".join("<%04X> <%04X>\n" % (0x8000 + i, 0x65E5 + i) for i in range(200)) + "endbfchar\n"
    text = ("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Adobe-Identity-UCS def\n"
            "/CMapType 2 def\n%d begincodespacerange\n%sendcodespacerange\n%sendcmap\n"
            "CMapName currentdict /CMap defineresource pop\nend\nend\n") % (
                len(spaces), "".join("<%s> <%s>\n" % s for s in spaces), body)
    return stream(b"", text.encode())


def write_fonts_file(path, fonts, spaces, shared):
    # Objects 1-5: catalog, pages, page, content, descriptor; 6 the shared
    # map; then each font, its descendant and its own map.
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", None, None,
            DESCRIPTOR.encode(), to_unicode(spaces) if shared else b"null"]
    resources, content = [], ["BT"]
    for i in range(fonts):
        font = len(objs) + 1
        objs.append((FONT % (font + 1, 6 if shared else font + 2)).encode())
        objs.append(DESCENDANT.encode())
        if not shared:
            objs.append(to_unicode(spaces))
        resources.append("/F%d %d 0 R" % (i, font))
        # Columns of 100 lines, ten to a page width.
        if i % 100 == 0:
            content.append("1 0 0 1 %d 780 Tm" % (20 + 58 * (i // 100 % 10)))
        content.append("/F%d 6 Tf 0 -7 Td (Hello) Tj <8000> Tj" % i)
    content.append("ET")
    objs[2] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> "
               "/Contents 4 0 R >>" % " ".join(resources)).encode()
    objs[3] = stream(b"", "\n".join(content).encode())
    write_pdf(path, objs)


def marks_in(package):
    try:
        with zipfile.ZipFile(package) as z:
            return sum(z.read(n).decode("utf-8", "replace").count(MARK) for n in z.namelist()
                       if n.startswith("ppt/slides/slide"))
    except (OSError, zipfile.BadZipFile):
        return 0


def measure(pdf, build, scratch, runs):
    """(median wall s, median CPU s, peak MB, characters found) of one build."""
    package = os.path.join(scratch, "out.pptx")
    command = [os.path.join(build, "app", "pdf2pptx"), "--text-only", pdf, "-o", package]
    times = [timed(command, None) for _ in range(runs)]
    peak = max(peak_kb(command, None) for _ in range(max(1, runs // 2)))
    return (statistics.median(t[0] for t in times), statistics.median(t[1] for t in times), peak / 1024.0,
            marks_in(package))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fonts", type=int, default=1000, help="fonts in each file")
    parser.add_argument("--runs", type=int, default=3, help="timed runs of each build on each file")
    parser.add_argument("--keep", help="folder the files are written into and kept in")
    parser.add_argument("builds", nargs="+", help="Release build folders")
    args = parser.parse_args()
    inputs = [("full.pdf", [("0000", "FFFF")], False), ("mixed.pdf", [("00", "7F"), ("8000", "FFFF")], False),
              ("shared.pdf", [("0000", "FFFF")], True)]
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        print("%-12s %-40s %8s %8s %9s  %s" % ("input", "program", "wall s", "cpu s", "peak MB", "characters"))
        for name, spaces, shared in inputs:
            pdf = os.path.join(folder, name)
            write_fonts_file(pdf, args.fonts, spaces, shared)
            for build in args.builds:
                print("%-12s %-40s %8.2f %8.2f %9.0f  %d/%d" % ((name, build[-40:]) + measure(pdf, build, scratch, args.runs)
                                                               + (args.fonts,)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
