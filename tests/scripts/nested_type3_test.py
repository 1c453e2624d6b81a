#!/usr/bin/python3
"""Type 3 glyphs whose procedures show other Type 3 glyphs, through the
programs that rasterize pages: the converter in its default mode, the RTF
tool with pictures (--mode 1) and the viewer core (viewer-probe).

The glyph of font O (100 points at 20 20 on a 200 x 200 page, painted
blue) fills its upper right quarter and shows, before that, in its lower
left quarter:
  other-9    font I at 9 sizes
  other-20   font I at 20 sizes (more sizes than the device keeps caches)
  own-half   font O itself at half the size, nested as deep as the
             interpreter allows (one open glyph more than there are caches)
  own-same   font O itself at the same size: the glyph being drawn
Each page shows the glyph twice, the second time from what the first left
in the caches.

Every program must exit with status 0 and without a sanitizer report; the
viewer's view must show the outer glyph's quarter and the inner glyphs.

  nested_type3_test.py --pdf2pptx P --rtf-export P --viewer-probe P
  nested_type3_test.py --seed DIR    writes the fixtures as fuzz seeds
"""

import argparse
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from imagedev_files_test import read_pnm  # noqa: E402
from make_hostile_graphics_fixtures import write_pdf  # noqa: E402

REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")

SQUARE = b"1000 0 0 0 1000 1000 d1 100 100 800 800 re f"

# Points of the page (x, y from the page's top left, at 72 dpi) that each
# case paints blue besides the outer glyph's quarter at 95 95 from the
# bottom.
CASES = {
    "other-9": [(30, 170)],
    "other-20": [(30, 170)],
    "own-half": [(57, 143), (38, 162), (29, 171)],
    "own-same": [],
}
OUTER_QUARTER = (95, 105)
UNPAINTED = [(95, 170), (150, 50)]


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def type3_font(proc, resources=b""):
    return (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            b"/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
            b"/CharProcs << /a %d 0 R >> " % proc + resources + b" >>")


def nested_pdf(case, path):
    if case.startswith("other-"):
        sizes = int(case.split("-")[1])
        inner = b" ".join(b"BT /I %d Tf 50 50 Td (a) Tj ET" % (100 + k) for k in range(sizes))
        fonts = b"/Resources << /Font << /I 7 0 R >> >>"
    else:
        inner = b"BT /O %d Tf 0 0 Td (a) Tj ET" % (500 if case == "own-half" else 1000)
        fonts = b"/Resources << /Font << /O 5 0 R >> >>"
    show = b"BT /O 100 Tf 20 20 Td (a) Tj ET"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /O 5 0 R >> >> "
        b"/Contents 4 0 R >>",
        stream(b"0 0 1 rg " + show + b" " + show),
        type3_font(6, fonts),
        stream(b"1000 0 0 0 1000 1000 d1 " + inner + b" 500 500 500 500 re f"),
        type3_font(8),
        stream(SQUARE),
    ])


def sanitizer_report(text):
    return next((r for r in REPORTS if r in text), None)


def run(name, command, work):
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
    done = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=280, env=env)
    output = done.stdout + done.stderr
    faults = []
    report = sanitizer_report(output)
    if report:
        faults.append("%s: %s:\n%s" % (name, report, output[-3000:]))
    elif done.returncode != 0:
        faults.append("%s: exit status %d:\n%s" % (name, done.returncode, output[-3000:]))
    return faults


def check_view(name, path, painted):
    """The view holds the page at 72 dpi somewhere: the outer glyph's
    quarter (the blue pixels' upper right corner, at 120 80 on the page)
    places it."""
    kind, width, height, pixels = read_pnm(path)
    if kind != b"P6":
        return ["%s: the view is not a PPM file" % name]

    def rgb(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    def blue(x, y):
        r, g, b = rgb(x, y)
        return r < 40 and g < 40 and b > 215

    blues = [(x, y) for y in range(height) for x in range(width) if blue(x, y)]
    if not blues:
        return ["%s: the view shows no glyph" % name]
    left = max(x for x, _ in blues) + 1 - 120
    top = min(y for _, y in blues) - 80
    faults = []
    for x, y in [OUTER_QUARTER] + painted:
        if not blue(left + x, top + y):
            faults.append("%s: page point %d,%d is %r, not the glyph's blue" % (name, x, y, rgb(left + x, top + y)))
    for x, y in UNPAINTED:
        if rgb(left + x, top + y) != (255, 255, 255):
            faults.append("%s: page point %d,%d is painted %r" % (name, x, y, rgb(left + x, top + y)))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx")
    parser.add_argument("--rtf-export")
    parser.add_argument("--viewer-probe")
    parser.add_argument("--seed")
    options = parser.parse_args()
    if options.seed:
        os.makedirs(options.seed, exist_ok=True)
        for case in ("other-9", "own-half"):
            nested_pdf(case, os.path.join(options.seed, "nested-type3-%s.pdf" % case))
        return 0
    if not (options.pdf2pptx and options.rtf_export and options.viewer_probe):
        parser.error("--pdf2pptx, --rtf-export and --viewer-probe are needed")
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for case, painted in CASES.items():
            pdf = os.path.join(work, case + ".pdf")
            nested_pdf(case, pdf)
            package = os.path.join(work, case + ".pptx")
            converted = run(case + " pdf2pptx", [options.pdf2pptx, pdf, "-o", package], work)
            if not converted:
                try:
                    with zipfile.ZipFile(package) as z:
                        if "ppt/slides/slide1.xml" not in z.namelist():
                            converted.append("%s pdf2pptx: the package has no slide" % case)
                except (OSError, zipfile.BadZipFile) as error:
                    converted.append("%s pdf2pptx: %s" % (case, error))
            faults += converted
            rtf = os.path.join(work, case + ".rtf")
            written = run(case + " rtf-export", [options.rtf_export, "--mode", "1", pdf, rtf], work)
            if not written and not os.path.getsize(rtf):
                written.append("%s rtf-export: the document is empty" % case)
            faults += written
            view = os.path.join(work, case + ".ppm")
            shown = run(case + " viewer-probe",
                        [options.viewer_probe, pdf, "300", "300", "show:1:100:0", "view:" + view], work)
            faults += shown or check_view(case + " viewer-probe", view, painted)
    for fault in faults:
        print(fault)
    print("%d cases, %d faults" % (len(CASES), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
