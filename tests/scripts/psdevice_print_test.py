#!/usr/bin/python3
"""What a print shows, through ps-export at levels 2 and 3, on documents made
here with pikepdf:

- Type 3 glyphs print whole: a font whose FontBBox is [0 0 0 0] and glyph
  boxes of no area, and a font whose glyphs paint (paths, an image mask, a
  clip of their own) outside their boxes, keep the paths and masks in their
  procedures; a glyph drawn from the cache has a box that covers what it
  paints (a printer keeps only the cache box), and the test-side evaluator,
  clipping cached glyphs to that box as a printer may, paints the middle
  and the far corner of every glyph, as `mutool draw` does.
- Annotations print by their flags: Print (with NoView too) prints, Hidden
  or no Print does not; optional content follows its print state (the
  group's Usage, or what the configuration applies at the Print event),
  else its view state. The evaluated page shows exactly the regions that
  should print, and the fonts of a print-only appearance are defined.
- A glyph box or width that is not a finite number writes no "inf" or
  "nan" into the document.
- A Type 3 character without a glyph procedure (a space in a font whose
  CharProcs hold only /a) draws nothing and advances by its width, as
  `mutool draw` does: every page prints, and the letter after the space
  stands where mutool puts it.

    psdevice_print_test.py --ps-export PATH
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import oracle_check  # noqa: E402
import psdevice_render_test  # noqa: E402

LEVELS = ("level2", "level3")
# The painted extent, in glyph space, of every painting glyph below.
GLYPH_PAINT = (50, 0, 650, 700)
# 8 x 8: the upper rows paint their right half, the lower their left.
MASK = bytes([0xF0] * 4 + [0x0F] * 4)
# Points (glyph space) each glyph paints: the default, the mask glyphs, the
# stroked outline, and the glyph clipped by its own path to x 40..620.
GLYPH_SAMPLES = {"*": ((350, 350), (630, 690)), "Z/b": ((200, 150), (620, 680)),
                 "O/b": ((200, 150), (620, 680)), "Z/d": ((55, 350), (640, 690)),
                 "O/c": ((350, 350), (610, 690))}


def make_type3(path):
    """Font Z: FontBBox [0 0 0 0], d1 boxes of no area, a d0 glyph. Font O:
    boxes of 100 x 100 with glyphs painting 600 x 700, one through a clip
    of its own outside the font's box. Each string at 72 pt."""
    import pikepdf
    pdf = pikepdf.new()
    mask = (b" q 600 0 0 700 50 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID " + MASK + b" EI Q")
    fill = b" 50 0 600 700 re f"

    def t3(bbox, procs):
        names = sorted(procs)
        return pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=bbox,
            FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=97, LastChar=96 + len(names),
            Widths=[700] * len(names),
            Encoding=pikepdf.Dictionary(Differences=[97] + [pikepdf.Name("/" + n) for n in names]),
            CharProcs=pikepdf.Dictionary({"/" + n: pdf.make_stream(procs[n]) for n in names})))

    zero = t3([0, 0, 0, 0], {"a": b"700 0 0 0 0 0 d1" + fill,
                             "b": b"700 0 0 0 0 0 d1" + mask,
                             "c": b"700 0 d0" + fill,
                             "d": b"700 0 0 0 0 0 d1 20 w 60 10 580 680 re S"})
    outside = t3([0, 0, 100, 100], {"a": b"700 0 0 0 100 100 d1" + fill,
                                    "b": b"700 0 0 0 100 100 d1" + mask,
                                    "c": b"700 0 0 0 100 100 d1 40 0 620 700 re W n" + fill})
    content = b"BT /Z 72 Tf 72 600 Td (abcd) Tj ET BT /O 72 Tf 72 400 Td (abc) Tj ET"
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(Z=zero, O=outside)),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)
    # (label, origin x, origin y) of each painting glyph, 50.4 pt apart.
    return [("Z/%s" % g, 72 + 50.4 * i, 600) for i, g in enumerate("abcd")] + \
           [("O/%s" % g, 72 + 50.4 * i, 400) for i, g in enumerate("abc")]


def make_unbounded_numbers(path):
    """Type 3 glyphs whose d1 and d0 operands are numerals too long for a
    double."""
    import pikepdf
    pdf = pikepdf.new()
    huge = b"9" * 400
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 0, 0],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=97, LastChar=98, Widths=[700, 700],
        Encoding=pikepdf.Dictionary(Differences=[97, pikepdf.Name.a, pikepdf.Name.b]),
        CharProcs=pikepdf.Dictionary(
            a=pdf.make_stream(huge + b" 0 0 0 " + huge + b" " + huge + b" d1 50 0 600 700 re f"),
            b=pdf.make_stream(b"-" + huge + b" 0 d0 50 0 600 700 re f"))))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T=font)),
                              Contents=pdf.make_stream(b"BT /T 72 Tf 72 600 Td (ab) Tj ET"))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


# Pages of the font without a procedure for its space, and where the
# second "a" of each page's "a a" paints: its origin moved by the widths of
# "a" (700) and of the space (500) at 72 pt, plus the middle of the glyph.
MISSING_GLYPH_PAGES = 3
MISSING_GLYPH_SECOND_A = (72 + 1200 * 0.072 + 350 * 0.072, 600 + 350 * 0.072)


def make_missing_glyph(path):
    """Font M: CharProcs hold /a only; the encoding names the space too
    (codes 32 and 97, widths 500 and 700). Each page shows "a a"."""
    import pikepdf
    pdf = pikepdf.new()
    widths = [500] + [0] * 64 + [700]
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 700, 700],
        FontMatrix=[0.001, 0, 0, 0.001, 0, 0], FirstChar=32, LastChar=97, Widths=widths,
        Encoding=pikepdf.Dictionary(Differences=[32, pikepdf.Name.space, 97, pikepdf.Name.a]),
        CharProcs=pikepdf.Dictionary(a=pdf.make_stream(b"700 0 0 0 700 700 d1 50 0 600 700 re f"))))
    for _ in range(MISSING_GLYPH_PAGES):
        page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                                  Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(M=font)),
                                  Contents=pdf.make_stream(b"BT /M 72 Tf 72 600 Td (a a) Tj ET"))
        pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


# Optional-content groups: (name, off in the view, usage, listed by an AS
# entry for the Print event with these categories).
GROUPS = [
    ("PrintOn", True, {"Print": ("PrintState", "ON")}, None),
    ("PrintOff", False, {"Print": ("PrintState", "OFF")}, None),
    ("ViewAtPrint", True, {"View": ("ViewState", "ON")}, ["View"]),
    ("ViewOffOnly", True, {}, None),
    ("ViewOnOnly", False, {}, None),
    ("AppliedOff", False, {"Print": ("PrintState", "OFF"), "View": ("ViewState", "ON")}, ["Print"]),
]
# Page content sections: (group, rectangle, printed).
SECTIONS = [
    ("PrintOn", (40, 680, 80, 80), True),
    ("PrintOff", (140, 680, 80, 80), False),
    ("ViewAtPrint", (240, 680, 80, 80), True),
    ("ViewOffOnly", (340, 680, 80, 80), False),
    ("ViewOnOnly", (440, 680, 80, 80), True),
    ("AppliedOff", (40, 560, 80, 80), False),
]
# Annotations: (label, flags, group or None, rectangle, printed).
ANNOTATIONS = [
    ("print and no-view", 4 | 32, None, (40, 400, 80, 80), True),
    ("print and hidden", 4 | 2, None, (140, 400, 80, 80), False),
    ("no flags", 0, None, (240, 400, 80, 80), False),
    ("print", 4, None, (340, 400, 80, 80), True),
    ("no-view alone", 32, None, (440, 400, 80, 80), False),
    ("print, group printed", 4, "PrintOn", (40, 280, 80, 80), True),
    ("print, group not printed", 4, "PrintOff", (140, 280, 80, 80), False),
    ("print, group off in the view alone", 4, "ViewOffOnly", (240, 280, 80, 80), False),
]


def make_print_page(path):
    import pikepdf
    pdf = pikepdf.new()
    groups = {}
    for name, _, usage, _ in GROUPS:
        d = pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name=name)
        if usage:
            d.Usage = pikepdf.Dictionary({"/" + k: pikepdf.Dictionary({"/" + s: pikepdf.Name("/" + v)})
                                          for k, (s, v) in usage.items()})
        groups[name] = pdf.make_indirect(d)
    applied = [pikepdf.Dictionary(Event=pikepdf.Name.Print,
                                  Category=[pikepdf.Name("/" + c) for c in cats], OCGs=[groups[name]])
               for name, _, _, cats in GROUPS if cats]
    pdf.Root.OCProperties = pikepdf.Dictionary(
        OCGs=[groups[g[0]] for g in GROUPS],
        D=pikepdf.Dictionary(OFF=[groups[name] for name, off, _, _ in GROUPS if off], AS=applied))
    helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                BaseFont=pikepdf.Name.Helvetica))
    content = b""
    for i, (name, (x, y, w, h), _) in enumerate(SECTIONS):
        content += b"/OC /G%d BDC 0.8 0.1 0.1 rg %d %d %d %d re f EMC\n" % (i, x, y, w, h)
    annots = []
    for label, flags, group, (x, y, w, h), _ in ANNOTATIONS:
        ap = pdf.make_stream(b"0.1 0.2 0.7 rg 0 0 %d %d re f BT 1 g /Helv 10 Tf 4 4 Td (A) Tj ET" % (w, h))
        ap.Type = pikepdf.Name.XObject
        ap.Subtype = pikepdf.Name.Form
        ap.BBox = [0, 0, w, h]
        ap.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=helv))
        a = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square, Rect=[x, y, x + w, y + h],
                               F=flags, AP=pikepdf.Dictionary(N=ap), Contents=label)
        if group:
            a.OC = groups[group]
        annots.append(pdf.make_indirect(a))
    props = pikepdf.Dictionary({"/G%d" % i: groups[s[0]] for i, s in enumerate(SECTIONS)})
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Properties=props), Annots=annots,
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def glyph_procedures(ps):
    """{font resource name: {glyph: procedure text}} of the Type 3 fonts."""
    fonts = {}
    for name, body in re.findall(rb"%%BeginResource: font (\S+)\n(.*?)%%EndResource", ps, re.S):
        if b"/FontType 3 def" not in body:
            continue
        procs = {}
        body = body.split(b"CharProcs begin\n", 1)[-1]
        for glyph, proc in re.findall(rb"(?:^|\n)/(\w+) \{\n(.*?)\n\} def", body, re.S):
            procs[glyph.decode()] = proc.decode(errors="replace")
        fonts[name.decode()] = procs
    return fonts


def painted(surface, x, y):
    """Whether the pixel at (x, y) in PDF points (72 dpi) is not white."""
    data = surface.get_data()
    stride = surface.get_stride()
    row = surface.get_height() - 1 - int(y)
    px = data[row * stride + 4 * int(x): row * stride + 4 * int(x) + 3]
    return any(c < 200 for c in px)


class Checker(psdevice_render_test.Runner):
    """The render test's runner, with the page evaluated and drawn alone."""

    def evaluate(self, ps, label):
        import ps_eval
        try:
            interp = ps_eval.evaluate(ps)
        except ps_eval.PSError as e:
            self.fail("%s: the evaluator stopped: %s" % (label, e))
            return None
        if len(interp.pages) != 1:
            self.fail("%s: %d pages evaluated" % (label, len(interp.pages)))
            return None
        return ps_eval.render(interp.pages[0], 612, 792)

    def mutool(self, pdf, label):
        import cairo
        png = os.path.join(self.work, label + "-mutool.png")
        subprocess.run(["mutool", "draw", "-q", "-A", "0", "-r", "72", "-o", png, pdf, "1"], check=True,
                       stderr=subprocess.DEVNULL)
        return cairo.ImageSurface.create_from_png(png)


def check_type3(chk, pdf, glyphs, level):
    label = "type3-" + level
    ps = chk.export(pdf, level, label + ".ps")
    if ps is None:
        return
    fonts = glyph_procedures(ps)
    by_box = {}
    for name, procs in fonts.items():
        if "d" in procs:
            by_box["Z"] = procs
        elif "c" in procs:
            by_box["O"] = procs
    for font in ("Z", "O"):
        if font not in by_box:
            chk.fail("%s: font %s not written: %s" % (label, font, sorted(fonts)))
            return
    x0, y0, x1, y1 = GLYPH_PAINT
    for glyph, _, _ in glyphs:
        font, g = glyph.split("/")
        proc = by_box[font].get(g, "")
        paints = "imagemask" in proc if g == "b" else re.search(r"re\n(f|S)\n", proc) is not None
        if not paints:
            chk.fail("%s: glyph %s lost its painting: %r" % (label, glyph, proc[:200]))
        m = re.match(r"(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) setcachedevice\n", proc)
        if m:
            box = [float(v) for v in m.groups()[2:]]
            if box[0] > x0 or box[1] > y0 or box[2] < x1 or box[3] < y1:
                chk.fail("%s: glyph %s cached in %s, short of what it paints %s" % (label, glyph, box,
                                                                                   list(GLYPH_PAINT)))
    ours = chk.evaluate(ps, label)
    if ours is None:
        return
    theirs = chk.mutool(pdf, label)
    # A point in the middle and one by the far corner of what each glyph
    # paints (72 pt glyphs: glyph units * 0.072), where a box of no area or
    # of 100 x 100 cuts.
    for glyph, ox, oy in glyphs:
        for gx, gy in GLYPH_SAMPLES.get(glyph, GLYPH_SAMPLES["*"]):
            x, y = ox + gx * 0.072, oy + gy * 0.072
            if not painted(theirs, x, y):
                chk.fail("%s: mutool leaves glyph %s blank at %.1f %.1f" % (label, glyph, x, y))
            elif not painted(ours, x, y):
                chk.fail("%s: glyph %s prints nothing at %.1f %.1f" % (label, glyph, x, y))


def check_unbounded(chk, pdf, level):
    label = "unbounded-" + level
    ps = chk.export(pdf, level, label + ".ps")
    if ps is None:
        return
    for word in (b"inf", b"nan"):
        if re.search(rb"(?<![\w/])-?" + word + rb"(?!\w)", ps, re.I):
            chk.fail("%s: %s written into the document" % (label, word.decode()))
    chk.evaluate(ps, label)


def check_missing_glyph(chk, pdf, level):
    import ps_eval
    label = "missing-glyph-" + level
    ps = chk.export(pdf, level, label + ".ps")
    if ps is None:
        return
    try:
        interp = ps_eval.evaluate(ps)
    except ps_eval.PSError as e:
        chk.fail("%s: the evaluator stopped: %s" % (label, e))
        return
    if len(interp.pages) != MISSING_GLYPH_PAGES:
        chk.fail("%s: %d of %d pages printed" % (label, len(interp.pages), MISSING_GLYPH_PAGES))
        return
    x, y = MISSING_GLYPH_SECOND_A
    if not painted(chk.mutool(pdf, label), x, y):
        chk.fail("%s: mutool leaves the second a blank at %.1f %.1f" % (label, x, y))
    for number, page in enumerate(interp.pages, 1):
        ours = ps_eval.render(page, 612, 792)
        if not painted(ours, x, y):
            chk.fail("%s: page %d: the second a is not at %.1f %.1f" % (label, number, x, y))
        # The space itself paints nothing.
        if painted(ours, 72 + 700 * 0.072 + 250 * 0.072, y):
            chk.fail("%s: page %d: the space paints" % (label, number))


def check_print_page(chk, pdf, level):
    label = "print-" + level
    ps = chk.export(pdf, level, label + ".ps")
    if ps is None:
        return
    ours = chk.evaluate(ps, label)
    if ours is None:
        return
    regions = [("section of " + g, r, p) for g, r, p in SECTIONS] + \
              [("annotation '%s'" % a, r, p) for a, _, _, r, p in ANNOTATIONS]
    for what, (x, y, w, h), printed in regions:
        got = painted(ours, x + w / 2, y + h / 2)
        if got != printed:
            chk.fail("%s: %s is %s" % (label, what, "printed" if got else "not printed"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ps-export", required=True)
    args = ap.parse_args()
    try:
        import cairo  # noqa: F401
        import pikepdf  # noqa: F401
    except ImportError as e:
        return oracle_check.missing(str(e))
    if subprocess.run(["which", "mutool"], capture_output=True).returncode != 0:
        return oracle_check.missing("mutool is not installed")
    with tempfile.TemporaryDirectory() as work:
        chk = Checker(args.ps_export, work)
        type3 = os.path.join(work, "type3.pdf")
        glyphs = make_type3(type3)
        unbounded = os.path.join(work, "unbounded.pdf")
        make_unbounded_numbers(unbounded)
        page = os.path.join(work, "print.pdf")
        make_print_page(page)
        missing = os.path.join(work, "missing-glyph.pdf")
        make_missing_glyph(missing)
        for level in LEVELS:
            check_type3(chk, type3, glyphs, level)
            check_unbounded(chk, unbounded, level)
            check_print_page(chk, page, level)
            check_missing_glyph(chk, missing, level)
        if chk.failures:
            print("%d failure(s)" % len(chk.failures))
            return 1
        print("ok")
        return 0


if __name__ == "__main__":
    sys.exit(main())
