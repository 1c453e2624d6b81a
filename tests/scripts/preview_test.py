#!/usr/bin/python3
"""Converts real PDFs with the program and shows the packages in an
independent renderer (pptx-preview in headless Chromium, see
preview_pptx.py): every package must show as many slides as its PDF has
pages, and every text box must stand, with its text, where the package
places it; in the mode-1 conversions of graphics_conversion_test.py's
fixtures every picture (decoded), freeform and table must show at the
package's place, in the counts written there; a slide with an invisible
text layer must look the same without it; the translucent tints over and
across a photograph (tint.pdf) must show the colours of the page as
PyMuPDF renders it.

  /usr/bin/python3 tests/scripts/preview_test.py --pdf2pptx PATH --modules DIR

Exits 77 (skipped) when chromium or npm is missing, 1 under CI=true.
"""

import oracle_check
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graphics_conversion_test  # noqa: E402
import preview_pptx  # noqa: E402
import slide_shapes  # noqa: E402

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


def box_of(corners):
    """[left, top, width, height] of a package box [x0, y0, x1, y1]."""
    return [corners[0], corners[1], corners[2] - corners[0], corners[3] - corners[1]]


def compare_graphics(name, deck, package, expected):
    """Every picture (decoded), freeform and table of the package shown by
    the renderer at the package's place, in the counts written for the
    fixture; the package's places are checked against PyMuPDF by
    graphics_conversion_test.py."""
    faults = []
    written = slide_shapes.slides(package)
    shown_slides = deck.get("graphics", [])
    if len(shown_slides) != len(written):
        return ["%s: the renderer shows graphics of %d slides, the package has %d"
                % (name, len(shown_slides), len(written))]
    for number, (shown, slide) in enumerate(zip(shown_slides, written), 1):
        where = "%s slide %d" % (name, number)
        if expected is not None:
            pictures, freeforms, tables = expected[number - 1]
            counts = (len(shown["pictures"]), len(shown["freeforms"]), [(t["rows"], t["columns"]) for t in shown["tables"]])
            if counts != (pictures, freeforms, tables):
                faults.append("%s: the renderer shows pictures, freeforms, tables %r, expected %r"
                              % (where, counts, (pictures, freeforms, tables)))
        for kind in ("pictures", "freeforms", "tables"):
            if len(shown[kind]) != len(slide[kind]):
                faults.append("%s: %d %s shown, %d in the package" % (where, len(shown[kind]), kind, len(slide[kind])))
                continue
            for s, w in zip(shown[kind], slide[kind]):
                # A line is one pixel wide or high in the renderer.
                if not slide_shapes.near(s["box"], box_of(w["box"]), TOLERANCE):
                    faults.append("%s: %s shown at %r, placed at %r" % (where, kind, s["box"], box_of(w["box"])))
                if kind == "pictures" and s["natural"] <= 0:
                    faults.append("%s: picture %s does not decode in the renderer" % (where, w["media"]))
                if kind == "tables" and (s["rows"], s["columns"]) != (w["rows"], w["columns"]):
                    faults.append("%s: table of %d x %d shown, %d x %d in the package"
                                  % (where, s["rows"], s["columns"], w["rows"], w["columns"]))
    return faults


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


def without_hidden_text(package, out):
    """A copy of the package without its fully transparent text boxes."""
    import zipfile
    from lxml import etree

    with zipfile.ZipFile(package) as source, zipfile.ZipFile(out, "w") as copy:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename.startswith("ppt/slides/slide") and item.filename.endswith(".xml"):
                root = etree.fromstring(data)
                for sp in root.xpath("//p:sp[p:nvSpPr/p:cNvSpPr/@txBox='1'][.//a:alpha[@val='0']]",
                                     namespaces=slide_shapes.NS):
                    sp.getparent().remove(sp)
                data = etree.tostring(root, xml_declaration=True, encoding="UTF-8", standalone=True)
            copy.writestr(item, data)


def hidden_text_ink(name, package, modules, work):
    """The slide with its hidden text looks exactly as it does without it:
    the invisible text layer puts no ink over the picture under it."""
    from PIL import Image, ImageChops

    bare = os.path.join(work, "bare-" + os.path.basename(package))
    without_hidden_text(package, bare)
    shots = []
    for path in (package, bare):
        shot = path + ".png"
        preview_pptx.render([path], modules, screenshot=shot)
        # The viewer's 720 pixels; the renderer's answer, with the texts of
        # the boxes, is printed below them.
        shots.append(Image.open(shot).convert("RGB").crop((0, 0, 1000, 720)))
    if ImageChops.difference(shots[0], shots[1]).getbbox() is not None:
        return ["%s: the hidden text shows on the slide" % name]
    return []


# Where tint.pdf's slide is compared with the page as mutool renders it
# (points from the top-left): inside the tint over the photograph, the tint
# across the photograph's edge on both sides of it, the photograph alone.
# Each is the mean colour of a square of TINT_PATCH points around it, so
# that the two renderers' resampling of the photograph evens out.
TINT_SPOTS = [(130, 120), (200, 170), (265, 210), (300, 210), (60, 80)]
TINT_PATCH = 6
# Within 10 % of the page's colour, channel by channel.
TINT_TOLERANCE = 0.1 * 255


def patch_mean(image, x, y, scale, left=0, top=0):
    """Mean RGB of the square of TINT_PATCH points centred on page point
    (x, y) in an image of the page at scale pixels a point, placed at
    (left, top)."""
    half = TINT_PATCH / 2.0
    x0, y0 = int(left + (x - half) * scale), int(top + (y - half) * scale)
    x1, y1 = int(left + (x + half) * scale), int(top + (y + half) * scale)
    pixels = list(image.crop((x0, y0, x1, y1)).convert("RGB").getdata())
    return [sum(p[k] for p in pixels) / float(len(pixels)) for k in range(3)]


def tint_colours(name, pdf, package, modules, work):
    """The tinted photograph on the slide, as the renderer shows it, has the
    colours of the page as mutool renders it: the tint counts once."""
    import fitz
    from PIL import Image

    shot = os.path.join(work, "tint-" + os.path.basename(package) + ".png")
    deck = preview_pptx.render([package], modules, screenshot=shot)[0]
    if "error" in deck or not deck.get("frames"):
        return ["%s: the renderer showed no slide to compare" % name]
    left, top, width, _ = deck["frames"][0]
    document = fitz.open(pdf)
    page = document[0]
    scale = width / page.rect.width
    pixmap = page.get_pixmap(matrix=fitz.Matrix(scale, scale), alpha=False)
    reference = Image.frombytes("RGB", (pixmap.width, pixmap.height), pixmap.samples)
    shown = Image.open(shot)
    faults = []
    for x, y in TINT_SPOTS:
        expected = patch_mean(reference, x, y, scale)
        actual = patch_mean(shown, x, y, scale, left, top)
        if any(abs(a - e) > TINT_TOLERANCE for a, e in zip(actual, expected)):
            faults.append("%s: at (%d, %d) the slide shows %s, the page %s"
                          % (name, x, y, [round(v) for v in actual], [round(v) for v in expected]))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--modules", required=True)
    options = parser.parse_args()
    for tool in ("chromium", "npm"):
        if not shutil.which(tool):
            return oracle_check.missing("%s is not installed" % tool)
    try:
        import fitz  # noqa: F401
    except ImportError:
        return oracle_check.missing("PyMuPDF is not installed")

    with tempfile.TemporaryDirectory() as work:
        packages = [convert(options.pdf2pptx, pdf, password, work, n)
                    for n, (pdf, password, _) in enumerate(CASES)]
        graphics = graphics_conversion_test.fixtures(work)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            graphic_packages = list(pool.map(lambda n: convert(options.pdf2pptx, graphics[n][1], None, work,
                                                               len(CASES) + n), range(len(graphics))))
        decks = preview_pptx.render(packages + graphic_packages, options.modules)
        graphic_decks = decks[len(packages):]
        decks = decks[:len(packages)]
        faults = []
        if len(decks) != len(packages):
            faults.append("the renderer answered for %d of %d packages" % (len(decks), len(packages)))
        for (pdf, _, pages), package, deck in zip(CASES, packages, decks):
            name = os.path.basename(pdf)
            faults += compare(name, pages, deck, preview_pptx.package_text_boxes(package))
            if "error" not in deck:
                print("%s: slides: %d, text boxes: %d" % (name, deck["slides"], sum(len(s) for s in deck["boxes"])))
        for (name, pdf, expected), package, deck in zip(graphics, graphic_packages, graphic_decks):
            if "error" in deck:
                faults.append("%s: the renderer failed: %s" % (name, deck["error"]))
                continue
            found = compare_graphics(name, deck, package, expected)
            if name in graphics_conversion_test.HIDDEN_WORDS:
                found += hidden_text_ink(name, package, options.modules, work)
            if name == "tint.pdf":
                found += tint_colours(name, pdf, package, options.modules, work)
            faults += found
            shown = deck["graphics"]
            print("%s: pictures %d, freeforms %d, tables %d shown" % (
                name, sum(len(s["pictures"]) for s in shown), sum(len(s["freeforms"]) for s in shown),
                sum(len(s["tables"]) for s in shown)))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
