#!/usr/bin/python3
"""Converts real PDFs with the program and shows the packages in an
independent renderer (pptx-preview in headless Chromium, see
preview_pptx.py): every package must show as many slides as its PDF has
pages, and every text box must stand, with its text, where the package
places it.

  /usr/bin/python3 tests/scripts/preview_test.py --pdf2pptx PATH --modules DIR

Exits 77 (skipped) when chromium or npm is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preview_pptx  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DATA = os.path.join(ROOT, "tests", "data")

# (PDF, user password or None, pages)
CASES = [
    (os.path.join(ROOT, "samples", "sample.pdf"), None, 2),
    (os.path.join(DATA, "app", "three-pages.pdf"), None, 3),
    (os.path.join(DATA, "app", "report.pdf"), None, 1),
    (os.path.join(DATA, "app", "cjk-fallback.pdf"), None, 1),
    (os.path.join(DATA, "app", "cjk-cid.pdf"), None, 1),
    (os.path.join(DATA, "doc", "rc4-40.pdf"), "user", 4),
    (os.path.join(DATA, "textdev", "cairo-text.pdf"), None, 1),
    (os.path.join(DATA, "fonts", "pdf", "cjk-v.pdf"), None, 1),
]

# The renderer places boxes in whole pixels of a slide as wide as the page
# in points.
TOLERANCE = 1.0


def convert(pdf2pptx, pdf, password, work, n):
    destination = os.path.join(work, "deck%d.pptx" % n)
    command = [pdf2pptx, pdf, "-o", destination]
    if password is not None:
        secret = os.path.join(work, "password%d" % n)
        with open(secret, "w") as f:
            f.write("\n" + password + "\n")  # owner line empty, then the user password
        command += ["--password-file", secret]
    subprocess.run(command, check=True, capture_output=True, timeout=300)
    return destination


def compare(name, expected_slides, deck, package_boxes):
    faults = []
    if "error" in deck:
        return ["%s: the renderer failed: %s" % (name, deck["error"])]
    if deck["slides"] != expected_slides:
        faults.append("%s: the renderer shows %d slides, expected %d" % (name, deck["slides"], expected_slides))
    if len(package_boxes) != expected_slides:
        faults.append("%s: the package has %d slides, expected %d" % (name, len(package_boxes), expected_slides))
    for number, (shown, written) in enumerate(zip(deck["boxes"], package_boxes), 1):
        if [b["text"] for b in shown] != [b["text"] for b in written]:
            faults.append("%s slide %d: the renderer shows %r, the package holds %r"
                          % (name, number, [b["text"] for b in shown], [b["text"] for b in written]))
            continue
        for s, w in zip(shown, written):
            if abs(s["left"] - w["left"]) > TOLERANCE or abs(s["top"] - w["top"]) > TOLERANCE:
                faults.append("%s slide %d: %r shown at (%g, %g), placed at (%g, %g)"
                              % (name, number, w["text"], s["left"], s["top"], w["left"], w["top"]))
    if not any(deck["boxes"]):
        faults.append("%s: no text box on any slide" % name)
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--modules", required=True)
    options = parser.parse_args()
    for tool in ("chromium", "npm"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 77

    with tempfile.TemporaryDirectory() as work:
        packages = [convert(options.pdf2pptx, pdf, password, work, n)
                    for n, (pdf, password, _) in enumerate(CASES)]
        decks = preview_pptx.render(packages, options.modules)
        faults = []
        if len(decks) != len(packages):
            faults.append("the renderer answered for %d of %d packages" % (len(decks), len(packages)))
        for (pdf, _, pages), package, deck in zip(CASES, packages, decks):
            name = os.path.basename(pdf)
            faults += compare(name, pages, deck, preview_pptx.package_text_boxes(package))
            if "error" not in deck:
                print("%s: slides: %d, text boxes: %d" % (name, deck["slides"], sum(len(s) for s in deck["boxes"])))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
