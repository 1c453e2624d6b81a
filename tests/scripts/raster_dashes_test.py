#!/usr/bin/python3
"""Dashes and dots on the page raster, against mutool's rendering.

  raster_dashes_test.py --viewer-probe PATH [--keep DIR]

One page written as PDF operators through pikepdf, a band of it per
stroke: dots (dashes of no length) with round and square caps, their
phase at the start, inside the gap and past a period; and dashes and dots
under matrices that scale x and y differently (three times as wide, three
times as tall, and sheared): there they follow the matrix, and a round
dot is an ellipse. The page is drawn at 72 dpi by the viewer core
(viewer-probe) and by `mutool draw -r 72`; in each band at least
MIN_RECALL of mutool's ink must have raster ink within REACH pixels, and
MIN_PRECISION of the raster's ink mutool's ink (the helpers of
dashed_lines_test.py).

Exits 77 (skipped) when mutool or a Python module is missing, 1 under
CI=true.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle_check  # noqa: E402

try:
    import numpy
    import pikepdf
    from PIL import Image

    from dashed_lines_test import MIN_PRECISION, MIN_RECALL, ink, mutool_ink, near
except ImportError as e:
    sys.exit(oracle_check.missing("python module %s is not installed" % e.name))

W = 400
BAND = 40
# Each stroke: a label and its operators, drawn with the band's middle at
# y = 0 (PDF space) and a dark blue stroke colour.
STROKES = [
    ("round dots", "1 J 6 w [0 14] 0 d 30 0 m 370 0 l S"),
    ("round dots, phase in the gap", "1 J 6 w [0 14] 7 d 30 0 m 370 0 l S"),
    ("round dots, phase past a period", "1 J 6 w [0 14] 20 d 30 0 m 370 0 l S"),
    ("square dots, phase in the gap", "2 J 6 w [0 14] 9 d 30 0 m 370 0 l S"),
    ("round dots three times as wide", "q 3 0 0 1 0 0 cm 1 J 4 w [0 10] 0 d 10 0 m 120 0 l S Q"),
    ("round dots three times as wide, down", "q 3 0 0 1 0 0 cm 1 J 4 w [0 8] 2 d 40 15 m 40 -15 l S Q"),
    ("square dashes three times as tall", "q 1 0 0 3 0 0 cm 2 J 2 w [4 6] 0 d 30 0 m 370 0 l S Q"),
    ("round dots sheared", "q 2 0.5 0 1 0 0 cm 1 J 5 w [0 9] 4 d 15 -8 m 175 -88 l S Q"),
]


def make_page(path):
    pdf = pikepdf.new()
    height = BAND * len(STROKES)
    page = pdf.add_blank_page(page_size=(W, height))
    ops = ["0 0 0.6 RG"]
    for i, (_, stroke) in enumerate(STROKES):
        ops.append("q 1 0 0 1 0 %d cm %s Q" % (height - BAND * i - BAND // 2, stroke))
    page.Contents = pdf.make_stream("\n".join(ops).encode())
    pdf.save(path)
    return height


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer-probe", required=True)
    parser.add_argument("--keep", help="a folder to keep the files in")
    options = parser.parse_args()
    if not shutil.which("mutool"):
        return oracle_check.missing("mutool is not installed")
    faults = []
    with tempfile.TemporaryDirectory() as temporary:
        work = options.keep or temporary
        pdf = os.path.join(work, "raster-dashes.pdf")
        height = make_page(pdf)
        view = os.path.join(work, "raster-dashes.ppm")
        subprocess.run([options.viewer_probe, pdf, str(W), str(height), "show:1:100:0", "view:" + view],
                       check=True, capture_output=True, timeout=300)
        page = mutool_ink(pdf, work)
        raster = ink(Image.open(view))[:page.shape[0], :page.shape[1]]
        for i, (label, _) in enumerate(STROKES):
            a, b = page[BAND * i:BAND * (i + 1)], raster[BAND * i:BAND * (i + 1)]
            recall = (a & near(b)).sum() / max(1, a.sum())
            precision = (b & near(a)).sum() / max(1, b.sum())
            print("%s: ink recall %.3f, precision %.3f" % (label, recall, precision))
            if not a.any() or recall < MIN_RECALL or precision < MIN_PRECISION:
                faults.append("%s: ink recall %.3f, precision %.3f (at least %.2f and %.2f)"
                              % (label, recall, precision, MIN_RECALL, MIN_PRECISION))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
