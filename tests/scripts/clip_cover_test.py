#!/usr/bin/python3
"""What a clip that holds nothing keeps off the page, and words that an
opaque shading covers, on pages made here (pikepdf) against MuPDF:

- a full-page red fill inside a clip of no path ("W n" with nothing drawn,
  "W* n", a second "W n", "W f", a rectangle whose operands are no numbers
  such as "1e308 ... re" or "nan nan 100 100 re"): MuPDF paints no red; the
  slide (its pictures and freeforms), the viewer's view and the
  PostScript (run by the test-side evaluator) show no red either, and the
  blue square painted after the clip ends stays;
- words inside a clip of no area, or one wholly off the page: MuPDF reads
  neither; on the slide they are hidden runs, the words outside shown;
- twelve words under an opaque shading painted after them: axial (the
  "sh" operator, a shading pattern fill, a degenerate Domain that MuPDF
  paints in its start colour, an axis at a slant, and a strip that leaves
  the first column in the open), radial (extended, a point grown past the
  page, within a clip, not extended, a ring, a cone) and function-based
  (over the page, over two columns, turned), and within a clip that is
  not its box (a diamond filled with the pattern, a disc; a plain fill in
  a disc too): where the paint surely covers them, a word is hidden on
  the slide exactly where MuPDF's rendering shows none of its ink;
  elsewhere no word that MuPDF shows is hidden;
- white words on a grey card under a transparency group that sets the
  normal blend mode and paints an opaque axial shading or fill over the
  card, the group drawn in the Color blend mode on the page or by a
  knockout group whose content sets Color: MuPDF shows the words, and the
  slide writes them visibly;
- a word in the counter of a large "O" used as a text clip (render mode
  7) that an opaque fill of the page is painted through: MuPDF shows it,
  and the slide writes it visibly.

  /usr/bin/python3 tests/scripts/clip_cover_test.py --pdf2pptx PATH --viewer-probe PATH --ps-export PATH

Exits 77 (skipped) when a tool or module is missing, 1 under CI=true.
"""

import argparse
import io
import math
import os
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402

FAILURES = []


def check(ok, message):
    if not ok:
        FAILURES.append(message)
        print("FAIL: " + message)
    return ok


A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS = {"a": A, "p": P, "r": R}

# ---------------------------------------------------------------------------
# Fixtures


def one_page(path, content, size=(200, 200), shadings=None, patterns=None):
    """A page of the content with Helvetica as F1 and the given shadings and
    shading patterns (name -> shading dictionary) as resources."""
    import pikepdf
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=size)
    resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica)))
    if shadings:
        resources.Shading = pikepdf.Dictionary({"/" + k: pdf.make_indirect(v) for k, v in shadings.items()})
    if patterns:
        resources.Pattern = pikepdf.Dictionary({"/" + k: pdf.make_indirect(pikepdf.Dictionary(
            PatternType=2, Shading=pdf.make_indirect(v))) for k, v in patterns.items()})
    page.Resources = resources
    page.Contents = pdf.make_stream(content)
    pdf.save(path)


RED_FILL = b"1 0 0 rg 0 0 200 200 re f"
BLUE_AFTER = b"0 0 1 rg 20 20 10 10 re f"
# Clips of no path, each around a full-page red fill.
EMPTY_CLIPS = [
    ("no-path", b"W n"),
    ("no-path-even-odd", b"W* n"),
    ("second-clip", b"0 0 200 200 re W n W n"),
    ("no-path-filled", b"W f"),
    ("exponent-operands", b"1e308 1e308 1e308 1e308 re W n"),
    ("nan-operands", b"nan nan 100 100 re W n"),
]

CLIPPED_TEXT = [
    ("zero-area", b"100 100 0 0 re W n", "IN ZERO CLIP"),
    ("off-page", b"1000 1000 10 10 re W n", "IN OFFPAGE CLIP"),
    ("no-path", b"W n", "IN NO PATH CLIP"),
]

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet", "kilo",
         "lima"]


def word_place(i):
    return 72 + 150 * (i % 3), 700 - 50 * (i // 3)


def axial(domain=(0, 1), coords=(0, 0, 612, 0), extend=(True, True)):
    import pikepdf
    return pikepdf.Dictionary(
        ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=list(coords), Domain=list(domain),
        Extend=list(extend),
        Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0.2, 0], C1=[0, 0.2, 1], N=1))


def radial(coords, extend=(True, True)):
    import pikepdf
    return pikepdf.Dictionary(
        ShadingType=3, ColorSpace=pikepdf.Name.DeviceRGB, Coords=list(coords), Extend=list(extend),
        Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0.2, 0], C1=[0, 0.2, 1], N=1))


def function_based(matrix):
    """A function-based shading over the unit square, mapped by matrix."""
    import pikepdf
    return pikepdf.Dictionary(
        ShadingType=1, ColorSpace=pikepdf.Name.DeviceRGB, Domain=[0, 1, 0, 1], Matrix=list(matrix),
        Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0.2, 0], C1=[0, 0.2, 1], N=1))


def nowhere(x, y):
    return False


def everywhere(x, y):
    return True


def right_columns(x, y):
    return x > 150


PAGE_FILL = b"/Pattern cs /P0 scn 0 0 612 792 re f"
DIAMOND_FILL = b"/Pattern cs /P0 scn 306 760 m 500 600 l 306 440 l 112 600 l f"
# A disc of radius 120 around (306, 600) as the clip.
DISC_CLIP = (b"q 426 600 m 426 666.3 372.3 720 306 720 c 239.7 720 186 666.3 186 600 c 186 533.7 239.7 480 306 480 c "
             b"372.3 480 426 533.7 426 600 c h W n")


def left_or_top(x, y):
    """The words outside a diamond or a disc around (306, 600)."""
    return x < 100 or y > 680

# Words MuPDF shows, as a function of a word's place (x, y), and whether the
# slide must hide exactly the others ("exact") or only none of those shown
# ("kept"): a shading that covers words without covering the clip's box
# (a ring, a disc within the page) is not known to cover any of them, so
# its words stay visible.
SHADED = [
    ("sh", b"/Sh sh", {"Sh": axial()}, None, nowhere, "exact"),
    ("pattern", PAGE_FILL, None, {"P0": axial()}, nowhere, "exact"),
    ("degenerate-domain", b"/Sh sh", {"Sh": axial(domain=(0, 0))}, None, nowhere, "exact"),
    ("slanted-axis", b"/Sh sh", {"Sh": axial(coords=(0, 0, 612, 792))}, None, nowhere, "exact"),
    ("strip", b"/Sh sh", {"Sh": axial(coords=(150, 0, 560, 0), extend=(False, False))}, None,
     lambda x, y: x < 150, "exact"),
    # Radial: circles extended both ways from a disc to past the page; a
    # point growing to a circle around the page; the same within a clip.
    ("radial-extended", b"/Sh sh", {"Sh": radial((306, 396, 10, 306, 396, 50))}, None, nowhere, "exact"),
    ("radial-pattern", PAGE_FILL, None, {"P0": radial((306, 396, 10, 306, 396, 50))}, nowhere, "exact"),
    ("radial-outer-circle", b"/Sh sh", {"Sh": radial((306, 396, 0, 300, 400, 700), extend=(False, False))}, None,
     nowhere, "exact"),
    ("radial-clipped", b"q 200 520 250 200 re W n /Sh sh Q", {"Sh": radial((306, 396, 10, 306, 396, 50))},
     None, lambda x, y: x < 200, "exact"),
    ("radial-shrunk-end", b"/Sh sh", {"Sh": radial((300, 400, 800, 306, 396, 20), extend=(False, True))}, None,
     nowhere, "exact"),
    # Not extended, the disc leaves the page's corners; a ring whose hole
    # holds one word; two circles side by side sweep a cone.
    ("radial-not-extended", b"/Sh sh", {"Sh": radial((306, 396, 10, 306, 396, 300), extend=(False, False))},
     None, lambda x, y: math.hypot(x + 15 - 306, y + 5 - 396) > 290, "kept"),
    ("radial-ring", b"/Sh sh", {"Sh": radial((237, 605, 30, 237, 605, 900), extend=(False, False))}, None,
     lambda x, y: (x, y) == (222, 600), "kept"),
    ("radial-cone", b"/Sh sh", {"Sh": radial((100, 100, 10, 500, 600, 50))}, None, everywhere, "exact"),
    # Function-based: the domain mapped over the page, by a pattern, over
    # the right two columns, and turned so that it covers no upright box.
    ("function", b"/Sh sh", {"Sh": function_based((612, 0, 0, 792, 0, 0))}, None, nowhere, "exact"),
    ("function-pattern", PAGE_FILL, None, {"P0": function_based((612, 0, 0, 792, 0, 0))}, nowhere, "exact"),
    ("function-part", b"/Sh sh", {"Sh": function_based((300, 0, 0, 200, 200, 520))}, None, lambda x, y: x < 200,
     "exact"),
    ("function-turned", b"/Sh sh", {"Sh": function_based((300, 300, -300, 300, 306, 300))}, None,
     lambda x, y: not (abs(x + 15 - 306) + abs(y + 5 - 600) < 280), "kept"),
    # Within a clip that is not its box (a diamond filled with the pattern,
    # a disc), the corners of the box show the words below.
    ("axial-in-a-diamond", DIAMOND_FILL, None, {"P0": axial()}, left_or_top, "kept"),
    ("function-in-a-diamond", DIAMOND_FILL, None, {"P0": function_based((612, 0, 0, 792, 0, 0))}, left_or_top,
     "kept"),
    ("axial-in-a-disc", DISC_CLIP + b" /Sh sh Q", {"Sh": axial()}, None, left_or_top, "kept"),
    ("radial-in-a-disc", DISC_CLIP + b" /Sh sh Q", {"Sh": radial((306, 396, 10, 306, 396, 50))}, None,
     left_or_top, "kept"),
    ("fill-in-a-disc", DISC_CLIP + b" 0.2 0.4 0.8 rg 0 0 612 792 re f Q", None, None, left_or_top, "kept"),
]

CARD_WORDS = "WHITE WORDS"
COUNTER_WORD = "inside"


def blended_group_page(path, paint, nested):
    """White words on a grey card, then a transparency group that sets the
    normal blend mode and paints over the card (paint "shading": an opaque
    axial shading clipped to the card; "fill": an opaque orange fill),
    drawn in the Color blend mode: from the page (nested False) or by a
    knockout group whose content sets Color (nested True)."""
    import pikepdf
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(400, 300))
    modes = pikepdf.Dictionary(Color=pikepdf.Dictionary(BM=pikepdf.Name.Color),
                               Normal=pikepdf.Dictionary(BM=pikepdf.Name.Normal))
    shading = pikepdf.Dictionary(
        ShadingType=2, ColorSpace=pikepdf.Name.DeviceRGB, Coords=[0, 0, 400, 0], Extend=[True, True],
        Function=pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0.8, 0], C1=[1, 0.95, 0.7], N=1))
    body = (b"/Normal gs q 30 60 340 200 re W n /Sh sh Q" if paint == "shading"
            else b"/Normal gs 1 0.8 0 rg 30 60 340 200 re f")

    def group(content, resources, knockout=False):
        g = pikepdf.Dictionary(S=pikepdf.Name.Transparency)
        if knockout:
            g.K = True
        return pdf.make_stream(content, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form, BBox=[0, 0, 400, 300],
                               Group=g, Resources=resources)

    inner = group(body, pikepdf.Dictionary(ExtGState=modes, Shading=pikepdf.Dictionary(Sh=shading)))
    if nested:
        outer = group(b"/Color gs /In Do", pikepdf.Dictionary(ExtGState=modes, XObject=pikepdf.Dictionary(In=inner)),
                      knockout=True)
        xobjects, draw = pikepdf.Dictionary(Out=outer), b"/Out Do"
    else:
        xobjects, draw = pikepdf.Dictionary(In=inner), b"/Color gs /In Do"
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name("/Helvetica-Bold"))),
        ExtGState=modes, XObject=xobjects)
    page.Contents = pdf.make_stream(b"0.5 g 30 60 340 200 re f 1 g BT /F1 20 Tf 50 150 Td (" + CARD_WORDS.encode() +
                                    b") Tj ET " + draw)
    pdf.save(path)


# ---------------------------------------------------------------------------
# Readers


def mutool_rgb(pdf, dpi, work):
    from PIL import Image
    out = os.path.join(work, "ref.png")
    if os.path.exists(out):
        os.remove(out)
    # mutool reports the operands that are no numbers and exits 1, having
    # drawn the page.
    subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", str(dpi), "-o", out, pdf, "1"], capture_output=True)
    return Image.open(out).convert("RGB")


def mutool_text(pdf):
    return subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf, "1"], capture_output=True,
                          text=True, check=True).stdout


def is_red(px):
    return px[0] > 200 and px[1] < 60 and px[2] < 60


def is_blue(px):
    return px[2] > 200 and px[0] < 60 and px[1] < 60


def slide_colours(pptx):
    """The colours the first slide paints: the pixels of its pictures and
    the fill and line colours of its shapes (RGB tuples), as a set."""
    from lxml import etree
    from PIL import Image
    colours = set()
    with zipfile.ZipFile(pptx) as z:
        slide = etree.fromstring(z.read("ppt/slides/slide1.xml"))
        rels = etree.fromstring(z.read("ppt/slides/_rels/slide1.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels}
        for blip in slide.iter("{%s}blip" % A):
            target = targets[blip.get("{%s}embed" % R)]
            name = os.path.normpath(os.path.join("ppt/slides", target)).replace(os.sep, "/")
            image = Image.open(io.BytesIO(z.read(name))).convert("RGBA")
            for count, px in image.getcolors(1 << 24):
                if px[3] > 127:
                    colours.add(px[:3])
        for sp in slide.iter("{%s}sp" % P):
            if sp.find("p:nvSpPr/p:cNvSpPr[@txBox='1']", NS) is not None:
                continue
            for clr in sp.findall("p:spPr//a:srgbClr", NS):
                v = clr.get("val")
                colours.add((int(v[0:2], 16), int(v[2:4], 16), int(v[4:6], 16)))
    return colours


def slide_runs(pptx):
    """(text, hidden) of every run of the first slide; a hidden run is one
    written fully transparent."""
    from lxml import etree
    with zipfile.ZipFile(pptx) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    runs = []
    for r in root.iter("{%s}r" % A):
        alpha = r.find("a:rPr/a:solidFill/a:srgbClr/a:alpha", NS)
        runs.append(("".join(r.xpath("a:t/text()", namespaces=NS)), alpha is not None and alpha.get("val") == "0"))
    return runs


def read_ppm(path):
    from PIL import Image
    return Image.open(path).convert("RGB")


def convert(args, pdf, out):
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([args.pdf2pptx, pdf, "-o", out], capture_output=True, text=True, timeout=300)
    return check(r.returncode == 0 and os.path.exists(out), "%s: pdf2pptx failed: %s" % (pdf, r.stderr.strip()))


def viewer_view(args, pdf, out):
    r = subprocess.run([args.viewer_probe, pdf, "240", "240", "show:1:100:0", "view:" + out], capture_output=True,
                       text=True, timeout=120)
    return check(r.returncode == 0 and os.path.exists(out), "%s: viewer-probe failed: %s" % (pdf, r.stderr[-300:]))


def postscript_pixels(args, pdf, work):
    """The pixels of the page's PostScript (ps-export) as the test-side
    evaluator renders it; None after a failure."""
    import ps_eval
    out = os.path.join(work, "page.ps")
    r = subprocess.run([args.ps_export, pdf, out], capture_output=True, timeout=120)
    if not check(r.returncode == 0, "%s: ps-export failed: %s" % (pdf, r.stderr.decode(errors="replace")[-300:])):
        return None
    with open(out, "rb") as f:
        data = f.read()
    try:
        interp = ps_eval.evaluate(data)
    except ps_eval.PSError as e:
        check(False, "%s: the PostScript does not run: %s" % (pdf, e))
        return None
    if not check(len(interp.pages) == 1, "%s: %d PostScript pages" % (pdf, len(interp.pages))):
        return None
    png = os.path.join(work, "page-ps.png")
    ps_eval.render(interp.pages[0], 612, 792).write_to_png(png)
    from PIL import Image
    return list(Image.open(png).convert("RGB").getdata())


# ---------------------------------------------------------------------------
# Checks


def check_empty_clips(args, work):
    for name, clip in EMPTY_CLIPS:
        pdf = os.path.join(work, "clip-%s.pdf" % name)
        one_page(pdf, b"q " + clip + b" " + RED_FILL + b" Q " + BLUE_AFTER)
        ref = list(mutool_rgb(pdf, 72, work).getdata())
        if not check(not any(is_red(p) for p in ref) and any(is_blue(p) for p in ref),
                     "%s: MuPDF paints red or no blue; the fixture is not what it should be" % name):
            continue
        out = os.path.join(work, "clip-%s.pptx" % name)
        if convert(args, pdf, out):
            colours = slide_colours(out)
            check(not any(is_red(c) for c in colours), "%s: the slide paints the red fill inside the clip" % name)
            check(any(is_blue(c) for c in colours), "%s: the slide lost the blue square after the clip" % name)
        view = os.path.join(work, "clip-%s.ppm" % name)
        if viewer_view(args, pdf, view):
            pixels = list(read_ppm(view).getdata())
            check(not any(is_red(p) for p in pixels), "%s: the viewer paints the red fill inside the clip" % name)
            check(any(is_blue(p) for p in pixels), "%s: the viewer lost the blue square after the clip" % name)
        pixels = postscript_pixels(args, pdf, work)
        if pixels is not None:
            check(not any(is_red(p) for p in pixels), "%s: the PostScript paints the red fill inside the clip" % name)
            check(any(is_blue(p) for p in pixels), "%s: the PostScript lost the blue square after the clip" % name)


def check_clipped_text(args, work):
    for name, clip, words in CLIPPED_TEXT:
        pdf = os.path.join(work, "text-%s.pdf" % name)
        one_page(pdf, b"q " + clip + b" BT /F1 12 Tf 10 50 Td (" + words.encode() + b") Tj ET Q "
                 b"BT /F1 12 Tf 10 150 Td (OUTSIDE) Tj ET")
        text = mutool_text(pdf)
        if not check(words not in text and "OUTSIDE" in text, "%s: MuPDF reads %r" % (name, text)):
            continue
        out = os.path.join(work, "text-%s.pptx" % name)
        if not convert(args, pdf, out):
            continue
        runs = dict(slide_runs(out))
        check(runs.get(words) is True, "%s: %r is not a hidden run of the slide: %s" % (name, words, runs))
        check(runs.get("OUTSIDE") is False, "%s: the words outside the clip are not shown: %s" % (name, runs))


def check_shaded_words(args, work):
    for name, paint, shadings, patterns, shows, rule in SHADED:
        pdf = os.path.join(work, "shaded-%s.pdf" % name)
        words = b" ".join(b"1 0 0 1 %d %d Tm (%s) Tj" % (word_place(i) + (w.encode(),)) for i, w in enumerate(WORDS))
        one_page(pdf, b"BT /F1 14 Tf " + words + b" ET\n" + paint + b"\nBT /F1 14 Tf 72 100 Td (Visible words "
                 b"above) Tj ET", size=(612, 792), shadings=shadings, patterns=patterns)
        # A word shows where MuPDF draws ink of it (near-black pixels in its
        # box; the shading's colours keep a channel above 150).
        ref = mutool_rgb(pdf, 72, work)
        shown = {}
        for i, w in enumerate(WORDS):
            x, y = word_place(i)
            box = ref.crop((x, 792 - y - 10, x + 30, 792 - y))
            shown[w] = any(max(p) < 100 for p in box.getdata())
        wanted = {w: shows(*word_place(i)) for i, w in enumerate(WORDS)}
        if not check(shown == wanted, "%s: MuPDF shows %s" % (name, sorted(w for w in WORDS if shown[w]))):
            continue
        out = os.path.join(work, "shaded-%s.pptx" % name)
        if not convert(args, pdf, out):
            continue
        runs = dict(slide_runs(out))
        hidden = sorted(w for w in WORDS if runs.get(w) is True)
        missing = sorted(w for w in WORDS if w not in runs)
        check(not missing, "%s: words missing from the slide: %s" % (name, missing))
        if rule == "exact":
            check(hidden == sorted(w for w in WORDS if not wanted[w]),
                  "%s: the slide hides %s, MuPDF shows %s" % (name, hidden, sorted(w for w in WORDS if wanted[w])))
        else:
            check(not any(wanted[w] for w in hidden),
                  "%s: the slide hides %s, MuPDF shows %s" % (name, hidden, sorted(w for w in WORDS if wanted[w])))
        check(runs.get("Visible words above") is False, "%s: the words painted over the shading are hidden" % name)


def check_see_through_covers(args, work):
    """Paint in a group laid down in the Color blend mode, and paint through
    the letters of a text clip, hide no word that MuPDF shows."""
    cases = []
    for paint in ("shading", "fill"):
        for nested in (True, False):
            name = "color-group-%s-%s" % (paint, "nested" if nested else "on-page")
            pdf = os.path.join(work, name + ".pdf")
            blended_group_page(pdf, paint, nested)
            # The words' box (y down, at 72 dpi): white ink there is theirs.
            cases.append((name, pdf, CARD_WORDS, (50, 136, 170, 150), lambda p: min(p) > 235))
    pdf = os.path.join(work, "letter-clip.pdf")
    # A 360-point "O" at (30, 40) whose counter holds the word at (170, 150).
    one_page(pdf, b"BT /F1 12 Tf 170 150 Td (" + COUNTER_WORD.encode() + b") Tj ET q BT 7 Tr /F1 360 Tf 30 40 Td (O) "
             b"Tj ET 0 0 1 rg 0 0 400 400 re f Q", size=(400, 400))
    cases.append(("letter-clip", pdf, COUNTER_WORD, (170, 241, 200, 250), lambda p: max(p) < 100))
    for name, pdf, words, box, is_ink in cases:
        ref = mutool_rgb(pdf, 72, work)
        if not check(any(is_ink(p) for p in ref.crop(box).getdata()), "%s: MuPDF shows no ink of %r" % (name, words)):
            continue
        out = os.path.join(work, name + ".pptx")
        if not convert(args, pdf, out):
            continue
        runs = dict(slide_runs(out))
        check(runs.get(words) is False, "%s: %r is not a visible run of the slide: %s" % (name, words, runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--viewer-probe", required=True)
    parser.add_argument("--ps-export", required=True)
    args = parser.parse_args()
    if subprocess.run(["which", "mutool"], capture_output=True).returncode != 0:
        return oracle_check.missing("mutool is not installed")
    for module in ("pikepdf", "lxml", "PIL", "cairo"):
        try:
            __import__(module)
        except ImportError:
            return oracle_check.missing("the Python module %s is not installed" % module)
    with tempfile.TemporaryDirectory() as work:
        for step in (check_empty_clips, check_clipped_text, check_shaded_words, check_see_through_covers):
            step(args, work)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("all clip and cover checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
