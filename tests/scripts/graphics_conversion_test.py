#!/usr/bin/python3
"""Whole conversions in graphics mode 1 of real PDFs made here: the package
check on every package; every word of a page on its slide as often as
`mutool draw -F txt` finds it; pictures, freeforms and tables at the places
PyMuPDF gives (through page.rotation_matrix on a turned page); URI links as
clickable runs over the words under them, also in text-only conversions;
the whole-page picture of busy pages; no media in text-only packages;
invisible text kept in transparent runs; turned lines and the lines of
turned pages as turned text boxes over PyMuPDF's line boxes; form
widgets' appearances as pictures at their rectangles.

  /usr/bin/python3 tests/scripts/graphics_conversion_test.py --pdf2pptx PATH

Exits 77 (skipped) when qpdf or mutool is missing, 1 under CI=true.
"""

import oracle_check
import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import slide_shapes  # noqa: E402
import make_conversion_fixtures as made_fixtures  # noqa: E402

DATA = os.path.join(HERE, "..", "data")

# (file, folder: "made" for make_conversion_fixtures.py, "graphics" for
# make_graphics_fixtures.py or a folder of tests/data, expected pictures,
# freeforms and (rows, columns) of tables per slide)
CASES = [
    # The three link underlines are filled bars 0.75 point high: outlines.
    ("report.pdf", "app", [(3, 3, [(4, 3)])]),
    ("cjk-fallback.pdf", "app", [(0, 0, [])]),
    ("html-basic.pdf", "tables", [(3, 0, [(4, 3)])]),
    ("cairo-grid.pdf", "tables", None),
    ("charts.pdf", "graphics", [(28, 4, [])]),
    ("gradients.pdf", "graphics", [(3, 0, [])]),
    ("photos.pdf", "graphics", [(1, 0, []), (1, 0, [])]),
    ("svgchart.pdf", "graphics", [(3, 1, [])]),
    ("alpha.pdf", "made", [(1, 0, [])]),
    ("tint.pdf", "made", [(2, 1, [])]),
    # A ruled frame, a boxed logo and a hatching hold no text: no tables,
    # their rules stay freeforms and pictures (the thin filled ones too).
    ("frames.pdf", "made", [(1, 20, [])]),
    ("rotated.pdf", "made", [(1, 2, [])]),
    ("textlink.pdf", "made", [(0, 0, [])]),
    # 150 images and 20 lines: one whole-page picture, the lines still
    # freeforms; with 1200 shapes as well the vector step does not run.
    ("busy-images.pdf", "made", [(1, 20, [])]),
    ("busy-both.pdf", "made", [(1, 0, [])]),
    ("two-painted.pdf", "made", [(4, 0, []), (4, 0, [])]),
    ("hidden.pdf", "made", [(1, 0, [])]),
    ("turned.pdf", "made", [(0, 0, [])]),
    ("turned-90.pdf", "made", [(0, 0, [])]),
    ("turned-270.pdf", "made", [(0, 0, [])]),
    ("partlinks.pdf", "made", [(0, 0, [])]),
    ("form.pdf", "made", [(4, 3, [])]),
    ("form-placed.pdf", "made", [(4, 0, [])]),
    ("form-turned.pdf", "made", [(4, 0, [])]),
]
TEXT_ONLY = ["report.pdf", "textlink.pdf", "rotated.pdf", "partlinks.pdf"]

# The words of the invisible text layer: on the slide in text boxes whose
# runs are fully transparent; every other text box shows.
HIDDEN_WORDS = {"hidden.pdf": "Scanned words under the photo searchable yet never seen"}

# Files whose every text line must lie on its slide as a text box of the
# same text, turned as the line runs, over PyMuPDF's line box: along the
# line at its ends, across it inside the box (PyMuPDF's lines stand as high
# as the font's whole bounding box, ours as its ascent and descent).
LINE_BOXES = {"turned.pdf", "turned-90.pdf", "turned-270.pdf"}
LINE_TOLERANCE = 2.0

# Every form widget's appearance is a picture at the widget's rectangle.
WIDGET_TOLERANCE = 1.0


def covers_line(text, line):
    box = slide_shapes.covered_box(text)
    along = [0, 2] if line["angle"] % 180 == 0 else [1, 3]
    across = [1, 3] if line["angle"] % 180 == 0 else [0, 2]
    return (text["rot"] == line["angle"]
            and all(abs(box[k] - line["box"][k]) <= LINE_TOLERANCE for k in along)
            and box[across[0]] >= line["box"][across[0]] - LINE_TOLERANCE
            and box[across[1]] <= line["box"][across[1]] + LINE_TOLERANCE)

# PyMuPDF lists shadings among the images. The radial shading of
# gradients.pdf, painted inside a circular clip, is captured as the circle
# through the corners of the clip's box, so its picture holds that box with
# transparent margins: the picture contains the image box there.
LOOSE_PICTURES = {"gradients.pdf"}

PICTURE_TOLERANCE = 1.5
SHAPE_TOLERANCE = 1.0


def mutool_words(pdf, page):
    text = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf, str(page)],
                          capture_output=True, text=True, timeout=120).stdout
    return text.split()


def contains(outer, inner):
    return (outer[0] <= inner[0] + PICTURE_TOLERANCE and outer[1] <= inner[1] + PICTURE_TOLERANCE
            and outer[2] >= inner[2] - PICTURE_TOLERANCE and outer[3] >= inner[3] - PICTURE_TOLERANCE)


def covered_by_drawings(box, drawings, tolerance):
    """The box lies within the union box of the drawings that meet it."""
    meeting = [d["box"] for d in drawings
               if d["box"][0] <= box[2] + tolerance and d["box"][2] >= box[0] - tolerance
               and d["box"][1] <= box[3] + tolerance and d["box"][3] >= box[1] - tolerance]
    if not meeting:
        return False
    union = [min(b[0] for b in meeting), min(b[1] for b in meeting),
             max(b[2] for b in meeting), max(b[3] for b in meeting)]
    return (box[0] >= union[0] - tolerance and box[1] >= union[1] - tolerance
            and box[2] <= union[2] + tolerance and box[3] <= union[3] + tolerance)


def link_text_matches(shown, expected):
    """The run text of a link is the words under its rectangle; the pieces
    are cut by estimated character widths, so a character or two may move
    across either end."""
    a, b = " ".join(shown.split()), " ".join(expected.split())
    if not b:
        return bool(a)
    if a == b:
        return True
    inner = b[2:-2] if len(b) > 6 else b
    return inner in a and abs(len(a) - len(b)) <= 4


def check_slides(name, pdf, package, expected, text_only=False):
    faults = []
    pages = slide_shapes.pdf_pages(pdf)
    slides = slide_shapes.slides(package)
    if len(slides) != len(pages):
        return ["%s: %d slides for %d pages" % (name, len(slides), len(pages))]
    for number, (page, slide) in enumerate(zip(pages, slides), 1):
        where = "%s slide %d" % (name, number)
        reference = collections.Counter(mutool_words(pdf, number))
        shown = collections.Counter(slide_shapes.expand_ligatures(slide["words"]))
        if reference != shown:
            faults.append("%s: words differ: missing %s, extra %s"
                          % (where, dict(reference - shown), dict(shown - reference)))
        if expected is not None:
            pictures, freeforms, tables = expected[number - 1]
            counts = (len(slide["pictures"]), len(slide["freeforms"]),
                      [(t["rows"], t["columns"]) for t in slide["tables"]])
            if counts != (pictures, freeforms, tables):
                faults.append("%s: pictures, freeforms, tables %r, expected %r"
                              % (where, counts, (pictures, freeforms, tables)))
        if text_only:
            if slide["pictures"] or slide["freeforms"] or slide["tables"]:
                faults.append("%s: a text-only slide with pictures, freeforms or tables" % where)
        whole_page = [0, 0] + page["size"]
        loose = name in LOOSE_PICTURES
        for picture in [] if text_only else slide["pictures"]:
            box = picture["box"]
            if slide_shapes.png_width(picture["bytes"]) <= 0 and not picture["bytes"].startswith(b"\xff\xd8"):
                faults.append("%s: picture %s does not decode" % (where, picture["media"]))
            if slide_shapes.near(box, whole_page, PICTURE_TOLERANCE):
                continue
            if loose and any(contains(box, image) for image in page["images"]):
                continue
            if not (any(slide_shapes.near(box, image, PICTURE_TOLERANCE) for image in page["images"])
                    or covered_by_drawings(box, page["drawings"], PICTURE_TOLERANCE)):
                faults.append("%s: picture at %r matches no image or drawing of the page" % (where, box))
        if not text_only and not any(slide_shapes.near(p["box"], whole_page, PICTURE_TOLERANCE)
                                     for p in slide["pictures"]):
            for image in page["images"]:
                if not any(slide_shapes.near(p["box"], image, PICTURE_TOLERANCE)
                           or (loose and contains(p["box"], image)) for p in slide["pictures"]):
                    faults.append("%s: no picture at the image box %r" % (where, image))
        for freeform in slide["freeforms"]:
            if not any(slide_shapes.near(freeform["box"], d["box"], SHAPE_TOLERANCE) for d in page["drawings"]):
                faults.append("%s: freeform at %r matches no drawing" % (where, freeform["box"]))
        for table in slide["tables"]:
            if not covered_by_drawings(table["box"], page["drawings"], SHAPE_TOLERANCE):
                faults.append("%s: table at %r is not the ruled frame" % (where, table["box"]))
        if name in HIDDEN_WORDS:
            hidden = sorted(w for t in slide["texts"] if t["hidden"] for w in t["text"].split())
            if hidden != sorted(HIDDEN_WORDS[name].split()):
                faults.append("%s: hidden words %r" % (where, hidden))
        for line in page["lines"] if name in LINE_BOXES else []:
            boxes = [t for t in slide["texts"] if t["text"].strip() == line["text"].strip()]
            if not any(covers_line(t, line) for t in boxes):
                faults.append("%s: line %r at %r turned %d: text boxes %r"
                              % (where, line["text"], line["box"], line["angle"],
                                 [(slide_shapes.covered_box(t), t["rot"]) for t in boxes]))
        for widget in page["widgets"]:
            if not any(slide_shapes.near(p["box"], widget, WIDGET_TOLERANCE) for p in slide["pictures"]):
                faults.append("%s: no picture at the widget %r" % (where, widget))
        written = list(slide["links"])
        for link in page["links"]:
            target = slide_shapes.escaped_uri(link["uri"])
            match = [w for w in written if w["target"] == target and w["mode"] == "External"
                     and link_text_matches(w["text"], link["words"])]
            if not match:
                faults.append("%s: no clickable run for %s over %r (runs: %r)"
                              % (where, link["uri"], link["words"], written))
            else:
                written.remove(match[0])
        if written:
            faults.append("%s: links that the page does not have: %r" % (where, written))
    if text_only and slide_shapes.media_count(package):
        faults.append("%s: a text-only package with media" % name)
    return faults


def check_tint(package):
    """tint.pdf: the photograph's picture, a cut-out of the page raster,
    already shows the tint over it, so no tint picture lies over the
    photograph: the rectangle inside it has none, the one across its edge
    is red at 30 % outside the photograph and transparent over it. The
    line stroked at 50 % is a freeform whose outline is at 50 %."""
    from PIL import Image
    import io

    faults = []
    slide = slide_shapes.slides(package)[0]
    alphas = [f["alpha"] for f in slide["freeforms"]]
    if alphas != [50000]:
        faults.append("tint.pdf: freeform outline alphas %r, expected [50000]" % alphas)
    boxes = [p["box"] for p in slide["pictures"]]
    if any(slide_shapes.near(b, list(made_fixtures.TINT_RECT), PICTURE_TOLERANCE) for b in boxes):
        faults.append("tint.pdf: a tint picture over the photograph, which already shows it")
    edges = [p for p in slide["pictures"]
             if slide_shapes.near(p["box"], list(made_fixtures.TINT_EDGE), PICTURE_TOLERANCE)]
    if len(edges) != 1:
        return faults + ["tint.pdf: no one picture of the tint across the edge among %r" % boxes]
    tint = Image.open(io.BytesIO(edges[0]["bytes"])).convert("RGBA")
    box = edges[0]["box"]
    photo_right = made_fixtures.TINT_PHOTO[2]
    for x, y in ((260, 200), (275, 220), (290, 200), (310, 220)):
        pixel = tint.getpixel((int((x - box[0]) * tint.width / (box[2] - box[0])),
                               int((y - box[1]) * tint.height / (box[3] - box[1]))))
        if x < photo_right and pixel[3] != 0:
            faults.append("tint.pdf: tint pixel %r at (%d, %d) over the photograph" % (pixel, x, y))
        if x > photo_right and (pixel[:3] != (255, 0, 0) or abs(pixel[3] - 0.3 * 255) > 3):
            faults.append("tint.pdf: tint pixel %r at (%d, %d), expected red at 30 %%" % (pixel, x, y))
    return faults


def fixtures(work):
    """Makes the fixtures under work; (name, PDF path, expected counts per
    slide or None) for each case whose PDF could be made."""
    made = os.path.join(work, "made")
    graphics = os.path.join(work, "graphics")
    subprocess.run([sys.executable, os.path.join(HERE, "make_conversion_fixtures.py"), made], check=True)
    subprocess.run([sys.executable, os.path.join(HERE, "make_graphics_fixtures.py"), graphics], check=True,
                   stdout=subprocess.DEVNULL)
    folders = {"made": made, "graphics": graphics}
    out = []
    for name, folder, expected in CASES:
        pdf = os.path.join(folders.get(folder, os.path.join(DATA, folder)), name)
        if not os.path.exists(pdf):  # svgchart.pdf without chromium
            print("%s: not made here, left out" % name)
            continue
        out.append((name, pdf, expected))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    options = parser.parse_args()
    for tool in ("qpdf", "mutool"):
        if not shutil.which(tool):
            return oracle_check.missing("%s is not installed" % tool)
    faults = []
    with tempfile.TemporaryDirectory() as work:
        runs = []
        for name, pdf, expected in fixtures(work):
            runs.append((name, pdf, expected, False))
            if name in TEXT_ONLY:
                runs.append((name + " (text only)", pdf, None, True))
        def convert(n):
            _, pdf, _, text_only = runs[n]
            package = os.path.join(work, "deck%d.pptx" % n)
            command = [options.pdf2pptx, pdf, "-o", package] + (["--text-only"] if text_only else [])
            subprocess.run(command, check=True, capture_output=True, timeout=300)
            return package

        # Two conversions at a time: the test machines have two cores.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            packages = list(pool.map(convert, range(len(runs))))
        check = subprocess.run([sys.executable, os.path.join(HERE, "check_pptx.py")] + packages,
                               capture_output=True, text=True)
        if check.returncode != 0:
            faults.append("package check:\n" + check.stdout + check.stderr)
        for (name, pdf, expected, text_only), package in zip(runs, packages):
            found = check_slides(name, pdf, package, expected, text_only)
            if name == "tint.pdf":
                found += check_tint(package)
            faults += found
            print("%s: %s" % (name, "ok" if not found else "%d faults" % len(found)))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
