#!/usr/bin/python3
"""The text of real PDFs on the slide and in the RTF where the page shows it:

- words that an opaque picture or annotation is painted over afterwards
  are kept as text but written transparent on the slide and hidden (\\v)
  in the RTF, a 40-point word at the page's bottom edge (its box reaching
  past the page) under a page-size picture too; in a text-only conversion,
  with nothing painted under them, they show;
- the underline and strike-out lines drawn for covered words go with them:
  no freeform on the slide and no line in the RTF, while a visible link
  keeps its underline (PyMuPDF sees all four lines on the page);
- an invisible text layer, over a scan or on a page with nothing else,
  stays hidden in graphics mode and shows in its colour in text-only
  conversions (slide and RTF);
- a 45-degree line that starts where a vertical line ends, and a 30-degree
  line that starts where a level line ends: each line whole, in a box of
  its own at its own angle, on the slide and in the RTF;
- lines set at 30, 45 and 50 degrees keep their angle (within 1 degree of
  PyMuPDF's line direction) and their place (the turned box along and
  inside PyMuPDF's line quad, within 2 points) on the slide, turned text
  boxes at that angle in the RTF, and a 25 % fill opacity as the run's
  alpha;
- a two-column page's RTF, read back by pandoc, holds each column's lines
  together and in order, also under a heading when the font's lines are
  taller than their leading;
- simple fonts in Mac Roman (named, or a TrueType program with only a
  Macintosh cmap) give the bullet and curly quotes that mutool reads.

  /usr/bin/python3 tests/scripts/slide_text_test.py --pdf2pptx PATH --rtf-export PATH

Exits 77 (skipped) when a tool or module is missing, 1 under CI=true.
"""

import argparse
import io
import math
import os
import re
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


# ---------------------------------------------------------------------------
# Fixtures


def png_reader(color, size=(40, 40)):
    from PIL import Image
    from reportlab.lib.utils import ImageReader
    data = io.BytesIO()
    Image.new("RGB", size, color).save(data, "PNG")
    data.seek(0)
    return ImageReader(data)


def make_covered(path):
    """A line, then an opaque picture drawn over it; a second line in the
    open."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 14)
    c.drawString(72, 700, "Covered words under a picture")
    c.drawString(72, 400, "Plain words in the open")
    c.drawImage(png_reader((200, 200, 200)), 60, 680, width=300, height=50)
    c.save()


def make_annotated(path):
    """A line under an opaque square annotation (a yellow sticker), a second
    line in the open."""
    import pikepdf
    from reportlab.pdfgen import canvas
    plain = path + ".plain.pdf"
    c = canvas.Canvas(plain, pagesize=(612, 792))
    c.setFont("Helvetica", 14)
    c.drawString(72, 700, "Text under a sticker")
    c.drawString(72, 500, "Text in the open")
    c.save()
    with pikepdf.open(plain) as pdf:
        look = pdf.make_stream(b"1 1 0 rg 0 0 250 40 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                               BBox=[0, 0, 250, 40])
        sticker = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Square,
                                                       Rect=[60, 690, 310, 730], F=4, AP=pikepdf.Dictionary(N=look)))
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([sticker]))
        pdf.save(path)
    os.remove(plain)


def make_scan(path):
    """A page-sized picture with an invisible (render mode 3) text layer in
    dark red over it."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.drawImage(png_reader((240, 240, 230)), 0, 0, width=612, height=792)
    t = c.beginText(72, 700)
    t.setTextRenderMode(3)
    t.setFont("Helvetica", 14)
    t.setFillColorRGB(0.6, 0, 0)
    t.textLine("Recognised scan words")
    c.drawText(t)
    c.save()


def make_invisible_only(path):
    """A page whose only content is an invisible (render mode 3) line."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    t = c.beginText(72, 700)
    t.setTextRenderMode(3)
    t.setFont("Helvetica", 14)
    t.textLine("Only invisible words here")
    c.drawText(t)
    c.save()


def make_edge(path):
    """A 40-point word on the page's bottom edge, its descent below the
    page, a page-size opaque picture over it, and a line drawn after the
    picture."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 40)
    c.drawString(72, 2, "Bottom")
    c.drawImage(png_reader((200, 200, 200)), 0, 0, width=612, height=792)
    c.setFont("Helvetica", 14)
    c.drawString(72, 300, "Above the picture")
    c.save()


DECORATED_HIDDEN = ["First hidden item", "Second hidden item", "Struck hidden words"]
DECORATED_SHOWN = "Visible linked item"
# Where the visible link's underline lies (y from the top of the page).
DECORATED_SHOWN_UNDERLINE = 792 - 400 + 2.5 - 0.375


def make_decorated(path):
    """Two blue links underlined with 0.75-point bars and a line struck
    through with a 1-point stroke, then an opaque logo over all three; a
    third underlined link in the open."""
    from reportlab.pdfbase.pdfmetrics import stringWidth
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    c.setFont("Helvetica", 14)

    def linked(x, y, text):
        w = stringWidth(text, "Helvetica", 14)
        c.setFillColorRGB(0, 0, 0.8)
        c.drawString(x, y, text)
        c.rect(x, y - 2.5, w, 0.75, stroke=0, fill=1)
        c.linkURL("https://example.com/" + text.split()[0].lower(), (x, y - 4, x + w, y + 14), relative=0)

    linked(72, 700, DECORATED_HIDDEN[0])
    linked(72, 680, DECORATED_HIDDEN[1])
    c.setFillColorRGB(0, 0, 0)
    c.drawString(72, 660, DECORATED_HIDDEN[2])
    c.setLineWidth(1)
    c.line(72, 665, 72 + stringWidth(DECORATED_HIDDEN[2], "Helvetica", 14), 665)
    c.drawImage(png_reader((230, 120, 20)), 60, 640, width=220, height=90)
    linked(72, 400, DECORATED_SHOWN)
    c.save()


# Lines that start where the line before them ends, at another angle: text
# and angle (degrees, counter-clockwise on the page).
JOINED = [[("Ninety degrees vertical", 90), ("Fortyfive degrees line", 45)],
          [("Level line of text", 0), ("Thirty degrees rising", 30)]]


def make_joined(path):
    from reportlab.pdfbase.pdfmetrics import stringWidth
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    for chain, (x, y) in zip(JOINED, [(100, 150), (60, 600)]):
        for text, angle in chain:
            c.saveState()
            c.translate(x, y)
            c.rotate(angle)
            c.setFont("Helvetica", 16)
            c.drawString(0, 0, text)
            c.restoreState()
            w = stringWidth(text, "Helvetica", 16)
            x, y = x + w * math.cos(math.radians(angle)), y + w * math.sin(math.radians(angle))
    c.save()


ANGLED = [("Thirty degrees line", 30), ("Forty five degrees line", 45), ("DRAFT COPY", 50)]


def make_angles(path):
    """Lines at 30 and 45 degrees, and a 50-degree watermark in 25 % grey."""
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(path, pagesize=(612, 792))
    for (text, angle), (x, y, size) in zip(ANGLED, [(80, 150, 16), (300, 150, 16), (200, 350, 40)]):
        c.saveState()
        c.translate(x, y)
        c.rotate(angle)
        c.setFont("Helvetica", size)
        if angle == 50:
            c.setFillColorRGB(0.5, 0.5, 0.5)
            c.setFillAlpha(0.25)
        c.drawString(0, 0, text)
        c.restoreState()
    c.save()


def make_two_columns(path):
    """A heading over two columns of 30 lines each, the lines of a row side
    by side, in a font whose descriptor gives its ascent and descent in
    text-space units (9.464 and -2.73), as some producers write it: the
    font keeps standard metrics, 1.3 em, taller than the 1.2 em leading, so
    each line grazes the lines above and below it."""
    import pikepdf
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfgen import canvas
    plain = path + ".plain.pdf"
    c = canvas.Canvas(plain, pagesize=(612, 792))
    c.setFont("Helvetica", 11)
    c.drawString(72, 733.2, "Report heading that runs over both of the columns below it")
    for i in range(30):
        y = 720 - i * 13.2
        c.drawString(72, y, "Left column line %02d reads on" % i)
        c.drawString(320, y, "Right column line %02d reads on" % i)
    c.save()
    widths = pdfmetrics.getFont("Helvetica").widths
    with pikepdf.open(plain) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/BaseFont") == "/Helvetica":
                obj.BaseFont = pikepdf.Name("/SansWrongUnits")
                obj.FirstChar, obj.LastChar, obj.Widths = 32, 255, [widths[i] for i in range(32, 256)]
                obj.FontDescriptor = pdf.make_indirect(pikepdf.Dictionary(
                    Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/SansWrongUnits"), Flags=32,
                    FontBBox=[-166, -225, 1000, 931], ItalicAngle=0, Ascent=9.464, Descent=-2.73, CapHeight=7.18,
                    StemV=88))
        pdf.save(path)
    os.remove(plain)


MAC_TEXT = b"Mac \xa5 \xd2quoted\xd3 it\xd5s"
MAC_EXPECTED = "Mac \u2022 \u201cquoted\u201d it\u2019s"


def mac_only_truetype():
    """A TrueType program whose only cmap is Macintosh Roman (1, 0)."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, table__c_m_a_p
    mac = {0x20: "space", 0xA5: "bullet", 0xD2: "quotedblleft", 0xD3: "quotedblright", 0xD5: "quoteright"}
    for ch in "Macquotedits":
        mac[ord(ch)] = ch
    names = [".notdef"] + sorted(set(mac.values()))

    def square():
        pen = TTGlyphPen(None)
        pen.moveTo((50, 0))
        pen.lineTo((450, 0))
        pen.lineTo((450, 700))
        pen.lineTo((50, 700))
        pen.closePath()
        return pen.glyph()

    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    fb.setupGlyf({n: square() for n in names})
    fb.setupHorizontalMetrics({n: (500, 50) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "MacOnly", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    cmap = table__c_m_a_p()
    cmap.tableVersion = 0
    sub = cmap_format_0(0)
    sub.platformID, sub.platEncID, sub.language, sub.cmap = 1, 0, 0, mac
    cmap.tables = [sub]
    fb.font["cmap"] = cmap
    out = io.BytesIO()
    fb.font.save(out)
    return out.getvalue()


def make_mac_roman(path):
    """The same Mac Roman bytes in Helvetica with /MacRomanEncoding and in a
    symbolic TrueType font without an encoding read through its (1, 0) cmap."""
    import pikepdf
    pdf = pikepdf.new()
    page = pdf.add_blank_page(page_size=(612, 792))
    helvetica = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica,
        Encoding=pikepdf.Name.MacRomanEncoding))
    program = mac_only_truetype()
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.MacOnly, Flags=4, FontBBox=[0, -200, 1000, 800],
        ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=700, StemV=80,
        FontFile2=pdf.make_stream(program, Length1=len(program))))
    truetype = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.TrueType, BaseFont=pikepdf.Name.MacOnly, FirstChar=32,
        LastChar=255, Widths=[500] * 224, FontDescriptor=descriptor))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica, F2=truetype))
    page.Contents = pdf.make_stream(b"BT /F1 14 Tf 72 700 Td (" + MAC_TEXT + b") Tj ET\n"
                                    b"BT /F2 14 Tf 72 600 Td (" + MAC_TEXT + b") Tj ET\n")
    pdf.save(path)


# ---------------------------------------------------------------------------
# Readers

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
NS = {"a": A, "p": P}


def text_boxes(pptx):
    """The text boxes of the first slide: text, box corners once turned,
    turn in degrees, whether every run is fully transparent, and the alpha
    values of the runs."""
    from lxml import etree
    with zipfile.ZipFile(pptx) as z:
        root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
    boxes = []
    for sp in root.iter("{%s}sp" % P):
        if sp.find("p:nvSpPr/p:cNvSpPr[@txBox='1']", NS) is None:
            continue
        xfrm = sp.find("p:spPr/a:xfrm", NS)
        off, ext = xfrm.find("a:off", NS), xfrm.find("a:ext", NS)
        x, y = int(off.get("x")) / 12700.0, int(off.get("y")) / 12700.0
        w, h = int(ext.get("cx")) / 12700.0, int(ext.get("cy")) / 12700.0
        turn = int(xfrm.get("rot", "0")) / 60000.0
        r = math.radians(turn)
        cx, cy = x + w / 2, y + h / 2

        def corner(dx, dy):
            return (cx + dx * math.cos(r) - dy * math.sin(r), cy + dx * math.sin(r) + dy * math.cos(r))

        alphas = [int(a.get("val")) for a in sp.findall(".//a:r/a:rPr/a:solidFill/a:srgbClr/a:alpha", NS)]
        runs = sp.findall(".//a:r", NS)
        boxes.append({
            "text": "".join(sp.xpath(".//a:r/a:t/text()", namespaces=NS)),
            "corners": [corner(-w / 2, -h / 2), corner(w / 2, -h / 2), corner(-w / 2, h / 2), corner(w / 2, h / 2)],
            "turn": turn,
            "hidden": bool(runs) and len(alphas) >= len(runs) and all(a == 0 for a in alphas),
            "alphas": alphas,
        })
    return boxes


def box_named(boxes, text):
    for b in boxes:
        if b["text"].strip() == text:
            return b
    return None


def hidden_rtf_text(rtf):
    """The text that follows the RTF's switches to hidden text (\\v, with
    any control words after it, before a group or on its own)."""
    return " ".join(re.findall(r"\\v(?![a-z0-9-])(?:\\[a-z]+-?\d* ?)*\{?([^{}]*)", rtf))


def rtf_turned_boxes(rtf):
    """The turned text boxes of an RTF: (text, turn in degrees) each."""
    boxes = []
    for shape in re.findall(r"\{\\shp\{.*?\}\}\}", rtf, re.S):
        turn = re.search(r"\{\\sn rotation\}\{\\sv (-?\d+)\}", shape)
        body = shape.split("\\shptxt", 1)
        if turn and len(body) == 2:
            text = "".join(re.findall(r"\{([^{}\\]*)\}", body[1]))
            boxes.append((" ".join(text.split()), int(turn.group(1)) / 65536.0))
    return boxes


def rtf_line_shapes(rtf):
    """The tops (points) of the RTF's straight-line shapes."""
    return [int(top) / 20.0 for top, kind in
            re.findall(r"\\shptop(-?\d+)\\shpright-?\d+\\shpbottom-?\d+.*?shapeType\}\{\\sv (\d+)", rtf, re.S)
            if kind == "20"]


def plain_rtf(path):
    return subprocess.run(["pandoc", "-f", "rtf", "-t", "plain", path], capture_output=True, text=True,
                          check=True).stdout


# ---------------------------------------------------------------------------
# Checks


def convert(tool, pdf, out, *options):
    if os.path.exists(out):
        os.remove(out)
    result = subprocess.run([tool] + list(options) + [pdf, "-o", out], capture_output=True, text=True)
    return check(result.returncode == 0 and os.path.exists(out), "%s %s: %s" % (pdf, options, result.stderr.strip()))


def rtf_export(tool, pdf, out, mode):
    result = subprocess.run([tool, "--mode", str(mode), pdf, out], capture_output=True, text=True)
    if not check(result.returncode == 0, "rtf-export %s: %s" % (pdf, result.stderr.strip())):
        return ""
    with open(out, encoding="ascii") as f:
        return f.read()


def check_covered(args, work):
    pdf = os.path.join(work, "covered.pdf")
    make_covered(pdf)
    for options, covered_hidden in ((("--text-only",), False), ((), True)):
        out = os.path.join(work, "covered%d.pptx" % len(options))
        if not convert(args.pdf2pptx, pdf, out, *options):
            continue
        boxes = text_boxes(out)
        covered = box_named(boxes, "Covered words under a picture")
        plain = box_named(boxes, "Plain words in the open")
        if check(covered is not None and plain is not None, "covered %s: both lines on the slide" % (options,)):
            check(covered["hidden"] == covered_hidden,
                  "covered %s: the line under the picture is %s" % (options, "shown" if covered_hidden else "hidden"))
            check(not plain["hidden"], "covered %s: the line in the open is hidden" % (options,))
    for mode, covered_hidden in ((0, False), (1, True)):
        rtf = rtf_export(args.rtf_export, pdf, os.path.join(work, "covered%d.rtf" % mode), mode)
        hidden = hidden_rtf_text(rtf)
        check(("Covered" in hidden) == covered_hidden, "covered RTF mode %d: hidden text %r" % (mode, hidden))
        check("Plain" not in hidden, "covered RTF mode %d: the open line is hidden" % mode)
        check("Covered" in rtf and "Plain" in rtf, "covered RTF mode %d: a line is missing" % mode)
    pdf = os.path.join(work, "edge.pdf")
    make_edge(pdf)
    for options, covered_hidden in ((("--text-only",), False), ((), True)):
        out = os.path.join(work, "edge%d.pptx" % len(options))
        if not convert(args.pdf2pptx, pdf, out, *options):
            continue
        boxes = text_boxes(out)
        bottom, above = box_named(boxes, "Bottom"), box_named(boxes, "Above the picture")
        if check(bottom is not None and above is not None, "edge %s: both lines on the slide" % (options,)):
            check(bottom["hidden"] == covered_hidden, "edge %s: the word at the bottom edge is %s" %
                  (options, "shown" if covered_hidden else "hidden"))
            check(not above["hidden"], "edge %s: the line over the picture is hidden" % (options,))
    pdf = os.path.join(work, "annotated.pdf")
    make_annotated(pdf)
    out = os.path.join(work, "annotated.pptx")
    if convert(args.pdf2pptx, pdf, out):
        boxes = text_boxes(out)
        under, open_line = box_named(boxes, "Text under a sticker"), box_named(boxes, "Text in the open")
        if check(under is not None and open_line is not None, "annotated: both lines on the slide"):
            check(under["hidden"] and not open_line["hidden"], "annotated: only the line under the sticker is hidden")


def check_decorations(args, work):
    import fitz
    pdf = os.path.join(work, "decorated.pdf")
    make_decorated(pdf)
    doc = fitz.open(pdf)
    lines = [d["rect"] for d in doc[0].get_drawings() if d["rect"].height <= 1.5]
    check(len(lines) == 4, "decorated: PyMuPDF sees %d underlines and strike-outs, wanted 4" % len(lines))
    shown = (72, DECORATED_SHOWN_UNDERLINE)
    out = os.path.join(work, "decorated.pptx")
    if convert(args.pdf2pptx, pdf, out):
        boxes = text_boxes(out)
        for text in DECORATED_HIDDEN:
            box = box_named(boxes, text)
            check(box is not None and box["hidden"], "decorated: %r is not written hidden" % text)
        from lxml import etree
        with zipfile.ZipFile(out) as z:
            root = etree.fromstring(z.read("ppt/slides/slide1.xml"))
        tops = []
        for sp in root.iter("{%s}sp" % P):
            if sp.find("p:spPr/a:custGeom", NS) is not None:
                off = sp.find("p:spPr/a:xfrm/a:off", NS)
                tops.append((int(off.get("x")) / 12700.0, int(off.get("y")) / 12700.0))
        check(len(tops) == 1 and all(abs(a - b) <= 1 for a, b in zip(tops[0], shown)),
              "decorated: freeforms at %s, wanted the visible link's underline alone at %s" % (tops, shown))
    rtf = rtf_export(args.rtf_export, pdf, os.path.join(work, "decorated.rtf"), 1)
    tops = rtf_line_shapes(rtf)
    check(len(tops) == 1 and abs(tops[0] - shown[1]) <= 1,
          "decorated RTF: lines at %s, wanted the visible link's underline alone at %.1f" % (tops, shown[1]))


def check_scan(args, work):
    # A scan under the text layer, and a page with nothing else: the
    # default conversion shows what the page shows, which is none of the
    # layer either way.
    for name, make, text, colour in (("scan", make_scan, "Recognised scan words", "990000"),
                                     ("invisible", make_invisible_only, "Only invisible words here", "000000")):
        pdf = os.path.join(work, name + ".pdf")
        make(pdf)
        for options, hidden in ((("--text-only",), False), ((), True)):
            out = os.path.join(work, "%s%d.pptx" % (name, len(options)))
            if not convert(args.pdf2pptx, pdf, out, *options):
                continue
            line = box_named(text_boxes(out), text)
            if check(line is not None, "%s %s: the text layer is on the slide" % (name, options)):
                check(line["hidden"] == hidden,
                      "%s %s: the text layer is %s" % (name, options, "shown" if hidden else "hidden"))
            if not hidden:
                with zipfile.ZipFile(out) as z:
                    slide = z.read("ppt/slides/slide1.xml").decode()
                check('srgbClr val="%s"' % colour in slide, "%s text-only: the text layer lost its colour" % name)
        word = text.split()[1]
        for mode, hidden in ((0, False), (1, True)):
            rtf = rtf_export(args.rtf_export, pdf, os.path.join(work, "%s%d.rtf" % (name, mode)), mode)
            check(word in rtf, "%s RTF mode %d: the text layer is missing" % (name, mode))
            check((word in hidden_rtf_text(rtf)) == hidden,
                  "%s RTF mode %d: the text layer is %s" % (name, mode, "shown" if hidden else "hidden"))


def check_joined_angles(args, work):
    pdf = os.path.join(work, "joined.pdf")
    make_joined(pdf)
    wanted = [(text, (360 - angle) % 360) for chain in JOINED for text, angle in chain]
    out = os.path.join(work, "joined.pptx")
    if convert(args.pdf2pptx, pdf, out):
        boxes = text_boxes(out)
        for text, turn in wanted:
            box = box_named(boxes, text)
            if check(box is not None, "joined: %r is not one box of its own; the slide has %s" %
                     (text, [b["text"] for b in boxes])):
                check(abs((box["turn"] - turn + 180) % 360 - 180) <= 1,
                      "joined: %r turned %.2f, wanted %d" % (text, box["turn"], turn))
    path = os.path.join(work, "joined.rtf")
    rtf = rtf_export(args.rtf_export, pdf, path, 0)
    if not rtf:
        return
    turned = rtf_turned_boxes(rtf)
    level = [line.strip() for line in plain_rtf(path).splitlines() if line.strip()]
    for text, turn in wanted:
        if turn == 0:
            check(text in level, "joined RTF: %r is not a line of its own; pandoc reads %s" % (text, level))
            continue
        box = [b for b in turned if b[0] == text]
        check(len(box) == 1 and abs((box[0][1] - turn + 180) % 360 - 180) <= 1,
              "joined RTF: %r wanted in a box turned %d; the turned boxes are %s" % (text, turn, turned))


def check_angles(args, work):
    import fitz
    pdf = os.path.join(work, "angles.pdf")
    make_angles(pdf)
    out = os.path.join(work, "angles.pptx")
    if not convert(args.pdf2pptx, pdf, out):
        return
    boxes = text_boxes(out)
    doc = fitz.open(pdf)
    lines = {}
    for block in doc[0].get_text("dict", flags=fitz.TEXTFLAGS_TEXT)["blocks"]:
        for line in block["lines"]:
            lines["".join(s["text"] for s in line["spans"]).strip()] = line
    for text, angle in ANGLED:
        line = lines.get(text)
        box = box_named(boxes, text)
        if not check(line is not None and box is not None, "angles: %r on the page and the slide" % text):
            continue
        ux, uy = line["dir"]
        expected = math.degrees(math.atan2(uy, ux)) % 360
        difference = abs((box["turn"] - expected + 180) % 360 - 180)
        check(difference <= 1, "angles: %r turned %.3f, PyMuPDF %.3f" % (text, box["turn"], expected))
        # Along the line the box spans the quad; across it the box lies
        # inside the quad (whose height comes from another font's metrics).
        quad = fitz.recover_line_quad(line, line["spans"])
        nx, ny = uy, -ux  # up, a quarter turn back from the direction

        def along(p):
            return p[0] * ux + p[1] * uy

        def across(p):
            return p[0] * nx + p[1] * ny

        q = [(quad.ul.x, quad.ul.y), (quad.ur.x, quad.ur.y), (quad.ll.x, quad.ll.y), (quad.lr.x, quad.lr.y)]
        ours = box["corners"]
        for name, measure in (("start", min), ("end", max)):
            a, b = measure(along(p) for p in ours), measure(along(p) for p in q)
            check(abs(a - b) <= 2, "angles: %r %s along the line %.1f, PyMuPDF %.1f" % (text, name, a, b))
        check(min(across(p) for p in ours) >= min(across(p) for p in q) - 2 and
              max(across(p) for p in ours) <= max(across(p) for p in q) + 2,
              "angles: %r box %s outside PyMuPDF's quad %s" % (text, ours, q))
        expected_alpha = [25000] if angle == 50 else []
        check(sorted(set(box["alphas"])) == expected_alpha, "angles: %r alpha %s" % (text, box["alphas"]))
    rtf = rtf_export(args.rtf_export, pdf, os.path.join(work, "angles.rtf"), 0)
    turns = sorted(int(v) / 65536.0 for v in re.findall(r"\{\\sn rotation\}\{\\sv (-?\d+)\}", rtf))
    wanted = sorted((360 - angle) % 360 for _, angle in ANGLED)
    check(len(turns) == len(wanted) and all(abs(a - b) <= 1 for a, b in zip(turns, wanted)),
          "angles RTF: text boxes turned %s, wanted %s" % (turns, wanted))


def check_columns(args, work):
    pdf = os.path.join(work, "columns.pdf")
    make_two_columns(pdf)
    path = os.path.join(work, "columns.rtf")
    if not rtf_export(args.rtf_export, pdf, path, 0):
        return
    text = plain_rtf(path)
    order = [(m.group(1), int(m.group(2))) for m in re.finditer(r"(Left|Right) column line (\d\d)", text)]
    wanted = [("Left", i) for i in range(30)] + [("Right", i) for i in range(30)]
    check(text.find("Report heading") < text.find("Left column line 00"), "columns: the heading is not first")
    check(order == wanted, "columns: pandoc reads the lines in the order %s" % order[:12])


def check_mac_roman(args, work):
    pdf = os.path.join(work, "macroman.pdf")
    make_mac_roman(pdf)
    mutool = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", pdf], capture_output=True, text=True).stdout
    check(mutool.count(MAC_EXPECTED) == 2, "macroman: mutool reads %r" % mutool)
    out = os.path.join(work, "macroman.pptx")
    if not convert(args.pdf2pptx, pdf, out):
        return
    texts = [b["text"].strip() for b in text_boxes(out)]
    check(texts == [MAC_EXPECTED, MAC_EXPECTED], "macroman: the slide reads %r" % texts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--rtf-export", required=True)
    args = parser.parse_args()
    for tool in ("mutool", "pandoc"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            return oracle_check.missing("%s is not installed" % tool)
    for module in ("fitz", "reportlab", "pikepdf", "fontTools", "lxml", "PIL"):
        try:
            __import__(module)
        except ImportError:
            return oracle_check.missing("the Python module %s is not installed" % module)
    with tempfile.TemporaryDirectory() as work:
        for step in (check_covered, check_decorations, check_scan, check_joined_angles, check_angles, check_columns,
                     check_mac_roman):
            step(args, work)
    if FAILURES:
        print("%d failure(s)" % len(FAILURES))
        return 1
    print("all slide text checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
